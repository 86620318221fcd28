// The shell's part of each web process: the page's channel to the host. The main
// frame's page world gets one function, `__lkPost`; a call goes to the page's view with
// what the engine says of its sender (whether it came from the main frame's current
// document, and that document's URL at the call), and the view's answer settles the
// promise the function returned: resolved with null, or rejected with the reason. Other
// frames get no channel, so a frame of another site cannot call at all, and nothing the
// page says names the sender.

#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "webview/gtk/page_channel.h"

namespace larkspan {
namespace {

// What the calls of a page's current document use, held while it is current: the
// engine then makes its objects for the document's context and `settle` once per
// document, not at every call and answer. A document's own objects would keep it, so
// they are let go when the page's next document starts, when another of its documents
// calls (one the page came back to), and when the page goes.
class Shown {
 public:
  Shown() = default;
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  ~Shown() { release(); }

  void hold(JSCContext* context, JSCWeakValue* settle) {
    if (context == context_ && settle == named_) return;
    release();
    context_ = JSC_CONTEXT(g_object_ref(context));
    settle_ = jsc_weak_value_get_value(settle);
    // What `settle` returns: the engine hands back the object it has for a value when
    // there is one, instead of making one per answer.
    undefined_ = jsc_value_new_undefined(context);
    named_ = settle;
  }
  void release() {
    g_clear_object(&undefined_);
    g_clear_object(&settle_);
    g_clear_object(&context_);
    named_ = nullptr;
  }
  // The function `settle` names, null when its document has gone.
  JSCValue* settleOf(JSCWeakValue* settle) const {
    if (settle == named_ && settle_ != nullptr) return JSC_VALUE(g_object_ref(settle_));
    return jsc_weak_value_get_value(settle);
  }

 private:
  JSCContext* context_ = nullptr;
  JSCValue* settle_ = nullptr;
  JSCValue* undefined_ = nullptr;
  // Which `settle` it is: only compared.
  const JSCWeakValue* named_ = nullptr;
};

// The page's Shown, made with its first document: the page's own reference lets go of
// what it holds when the page goes; the documents' channels keep only the object.
std::shared_ptr<Shown> shownOf(WebKitWebPage* page) {
  static constexpr char kKey[] = "larkspan-shown";
  if (auto* held = static_cast<std::shared_ptr<Shown>*>(g_object_get_data(G_OBJECT(page), kKey))) return *held;
  auto* held = new std::shared_ptr<Shown>(std::make_shared<Shown>());
  g_object_set_data_full(G_OBJECT(page), kKey, held, [](gpointer data) {
    auto* shown = static_cast<std::shared_ptr<Shown>*>(data);
    (*shown)->release();
    delete shown;
  });
  return *held;
}

// Held by a document's `send`, which may outlive the page and the frame: both are named
// weakly, and so is the document's `settle`.
class Channel {
 public:
  Channel(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame)
      : extension_(extension), pageId_(webkit_web_page_get_id(page)), shown_(shownOf(page)) {
    g_weak_ref_init(&frame_, frame);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    g_weak_ref_clear(&frame_);
    if (settler_ != nullptr) g_object_unref(settler_);
  }

  WebKitWebPage* page() const { return webkit_web_extension_get_page(extension_, pageId_); }
  // The document's `settle`, once it is made; `context` is the document's, now the
  // page's current one.
  void start(JSCContext* context, JSCWeakValue* settler) {
    settler_ = settler;
    shown_->hold(context, settler_);
  }
  // A reference for a call on its way, which may end after the channel.
  JSCWeakValue* settler() const { return JSC_WEAK_VALUE(g_object_ref(settler_)); }
  const std::shared_ptr<Shown>& shown() const { return shown_; }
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
    // A document the page came back to (the back/forward cache) is not started again:
    // its first call holds it.
    if (current) shown_->hold(caller, settler_);
    const char* url = current ? webkit_frame_get_uri(frame) : nullptr;
    GVariant* parameters = pageCallParameters(url != nullptr ? url : "", current, text);
    if (frame != nullptr) g_object_unref(frame);
    return parameters;
  }

 private:
  WebKitWebExtension* extension_;
  guint64 pageId_;
  std::shared_ptr<Shown> shown_;
  GWeakRef frame_;
  JSCWeakValue* settler_ = nullptr;
};

// The document's side of the channel, made in its page world as the window object is
// cleared, before any script of the document runs. The promises are the page world's
// own: a call makes no engine object per promise, executor, resolve and reject, and
// its answer is one call of `settle`. What the page could replace later (Map,
// Object.prototype's setters, Function.prototype.call) is never looked up: the table of
// calls has no prototype, and `send` and `settle` are reached only through this
// closure, so the page can neither call them nor settle a call of its own making.
// `settle` lives as long as the document's `__lkPost`, which holds the closure; the
// module names it weakly, so that a document that has gone is never kept.
constexpr char kDocumentChannel[] = R"JS((function (send) {
  "use strict";
  var Settled = Promise;
  var channel = {
    __proto__: null,
    next: 1,
    calls: Object.create(null),
    // The view's answer to call `id`, when `answered`: null, or the rejection text.
    settle: function (id, answered, rejection) {
      var call = channel.calls[id];
      if (call === undefined) return;
      delete channel.calls[id];
      if (!answered) call[1]("no answer from the host");
      else if (rejection === null) call[0](null);
      else call[1](rejection);
    }
  };
  var post = function (text) {
    if (typeof text !== "string") throw "not a call";
    var id = channel.next++;
    var answer = new Settled(function (resolve, reject) { channel.calls[id] = [resolve, reject]; });
    try {
      send(text, id);
    } catch (error) {
      delete channel.calls[id];
      throw error;
    }
    return answer;
  };
  return [post, channel.settle];
}))JS";

// A call on its way: the document's `settle`, named weakly, and the call's id there.
struct Pending {
  std::shared_ptr<Shown> shown;
  JSCWeakValue* settle;
  double id;
};

void settle(GObject* source, GAsyncResult* result, gpointer held) {
  auto* pending = static_cast<Pending*>(held);
  // No answer (the view has gone, or read no call): the call's promise rejects.
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  const bool answered = answer != nullptr && g_strcmp0(webkit_user_message_get_name(answer), kPageAnswerMessage) == 0;
  GVariant* outcome = answered ? webkit_user_message_get_parameters(answer) : nullptr;
  const char* rejection = outcome != nullptr && g_variant_is_of_type(outcome, G_VARIANT_TYPE_STRING)
                              ? g_variant_get_string(outcome, nullptr)
                              : nullptr;
  // A document that has gone settles nothing.
  if (JSCValue* function = pending->shown->settleOf(pending->settle); function != nullptr) {
    JSCValue* done = jsc_value_function_call(function, G_TYPE_DOUBLE, pending->id, G_TYPE_BOOLEAN, answered,
                                             G_TYPE_STRING, rejection, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
    g_object_unref(function);
  }
  if (answer != nullptr) g_object_unref(answer);
  g_object_unref(pending->settle);
  delete pending;
}

// The document's `send`: only its own `__lkPost` holds it.
void post(const char* text, double id, gpointer held) {
  auto* channel = static_cast<Channel*>(held);
  JSCContext* caller = jsc_context_get_current();
  if (caller == nullptr) return;
  WebKitWebPage* page = channel->page();
  GVariant* parameters = page != nullptr && text != nullptr ? channel->callFrom(caller, text) : nullptr;
  if (parameters == nullptr) {
    jsc_context_throw(caller, "not a call");
    return;
  }
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kPageCallMessage, parameters), nullptr, settle,
                                       new Pending{channel->shown(), channel->settler(), id});
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer held) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* channel = new Channel(static_cast<WebKitWebExtension*>(held), page, frame);
  JSCValue* send = jsc_value_new_function(
      context, nullptr, G_CALLBACK(post), channel, [](gpointer channel) { delete static_cast<Channel*>(channel); },
      G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_DOUBLE);
  JSCValue* maker = jsc_context_evaluate(context, kDocumentChannel, -1);
  JSCValue* made = jsc_value_function_call(maker, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  JSCValue* function = jsc_value_object_get_property_at_index(made, 0);
  JSCValue* settler = jsc_value_object_get_property_at_index(made, 1);
  channel->start(context, jsc_weak_value_new(settler));
  // Not enumerable, and neither replaced nor removed by the page's scripts.
  JSCValue* window = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(window, kPagePostName, static_cast<JSCValuePropertyFlags>(0), function);
  g_object_unref(window);
  g_object_unref(settler);
  g_object_unref(function);
  g_object_unref(made);
  g_object_unref(maker);
  g_object_unref(send);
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
