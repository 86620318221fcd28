// The shell's part of each web process: the page's channel to the host. The main
// frame's page world gets one native function; a call goes to the page's view with what
// the engine says of its sender (whether it came from the main frame's current
// document, and that document's URL at the call), and the view's answer settles the
// promise the function returned. Other frames get no channel, so a frame of another
// site cannot call at all, and nothing the page says names the sender.

#include <webkit2/webkit-web-extension.h>

#include "webview/gtk/page_channel.h"

namespace larkspan {
namespace {

// Held by a document's function, which may outlive the page and the frame: both are
// named weakly.
class Channel {
 public:
  Channel(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame)
      : extension_(extension), pageId_(webkit_web_page_get_id(page)) {
    g_weak_ref_init(&frame_, frame);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { g_weak_ref_clear(&frame_); }

  WebKitWebPage* page() const { return webkit_web_extension_get_page(extension_, pageId_); }
  // The call's parameters, its sender as the engine knows it: the main frame's URL
  // when `caller` is that frame's current document. A function kept by another document
  // after its own went, or called from elsewhere, is no main-frame document's and
  // carries no URL.
  GVariant* callFrom(JSCContext* caller, const char* text) {
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&frame_));
    bool current = false;
    if (frame != nullptr) {
      JSCContext* shown = webkit_frame_get_js_context(frame);
      current = shown != nullptr && shown == caller;
      if (shown != nullptr) g_object_unref(shown);
    }
    const char* url = current ? webkit_frame_get_uri(frame) : nullptr;
    GVariant* parameters = pageCallParameters(url != nullptr ? url : "", current, text);
    if (frame != nullptr) g_object_unref(frame);
    return parameters;
  }

 private:
  WebKitWebExtension* extension_;
  guint64 pageId_;
  GWeakRef frame_;
};

// A call on its way: the page's promise is settled when the view answers.
struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(GObject* source, GAsyncResult* result, gpointer held) {
  auto* pending = static_cast<Pending*>(held);
  // No answer (the view has gone, or read no call): the promise rejects, and the page's
  // stub says so.
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  JSCValue* done = nullptr;
  if (answer != nullptr && g_strcmp0(webkit_user_message_get_name(answer), kPageAnswerMessage) == 0) {
    JSCContext* context = jsc_value_get_context(pending->resolve);
    GVariant* outcome = webkit_user_message_get_parameters(answer);
    JSCValue* value = outcome != nullptr && g_variant_is_of_type(outcome, G_VARIANT_TYPE_STRING)
                          ? jsc_value_new_string(context, g_variant_get_string(outcome, nullptr))
                          : jsc_value_new_null(context);
    done = jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    g_object_unref(value);
  } else {
    done = jsc_value_function_call(pending->reject, G_TYPE_NONE);
  }
  if (done != nullptr) g_object_unref(done);
  if (answer != nullptr) g_object_unref(answer);
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  delete pending;
}

struct Send {
  WebKitWebPage* page;
  GVariant* parameters;
};

// Runs inside the promise's making, before the function returns.
void send(JSCValue* resolve, JSCValue* reject, gpointer held) {
  const auto* call = static_cast<const Send*>(held);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(call->page, webkit_user_message_new(kPageCallMessage, call->parameters), nullptr,
                                       settle, pending);
}

JSCValue* post(JSCValue* text, gpointer held) {
  auto* channel = static_cast<Channel*>(held);
  JSCContext* caller = jsc_context_get_current();
  if (caller == nullptr) return nullptr;
  WebKitWebPage* page = channel->page();
  if (page == nullptr || !jsc_value_is_string(text)) {
    jsc_context_throw(caller, "not a call");
    return jsc_value_new_undefined(caller);
  }
  gchar* message = jsc_value_to_string(text);
  GVariant* parameters = channel->callFrom(caller, message);
  g_free(message);
  if (parameters == nullptr) {
    jsc_context_throw(caller, "not a call");
    return jsc_value_new_undefined(caller);
  }
  Send call{page, parameters};
  return jsc_value_new_promise(caller, send, &call);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer held) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(
      context, nullptr, G_CALLBACK(post), new Channel(static_cast<WebKitWebExtension*>(held), page, frame),
      [](gpointer channel) { delete static_cast<Channel*>(channel); }, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE);
  // Not enumerable, and neither replaced nor removed by the page's scripts.
  JSCValue* window = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(window, kPagePostName, static_cast<JSCValuePropertyFlags>(0), function);
  g_object_unref(window);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace
}  // namespace larkspan

// WebKit looks the module's entry point up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(larkspan::onWindowObjectCleared), extension);
  webkit_web_extension_send_message_to_context(
      extension, webkit_user_message_new(larkspan::kPageExtensionReadyMessage, nullptr), nullptr, nullptr, nullptr);
}
