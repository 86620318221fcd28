// The windows a page opens: the runtime's request, a second window on the same
// environment, and its end.

#include <algorithm>
#include <cstdint>

#include "base/shell_identity.h"
#include "base/window_placement.h"
#include "webview/webview2/webview2_window.h"
#include "win32/wide_text.h"

namespace larkspan::webview2 {

// With no URL from the runtime, the text stays empty and opensSecondWindow judges that. Once a
// deferral is held, the answer comes from the callback given to openSecondWindow, so S_OK here
// does not mean that a window has opened.
HRESULT WebView2Window::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* arguments) {
  LARKSPAN_CHECK_THREAD(uiThread_);
  if (arguments == nullptr) return S_OK;
  std::string url;
  CoTaskMemText uri;
  if (SUCCEEDED(arguments->get_Uri(uri.put())) && !uri.empty()) url = toUtf8(uri.view());
  // Handled with no window: nothing opens, not even the engine's own bare window.
  if (!opensSecondWindow({url})) return arguments->put_Handled(TRUE);
  NewWindowFeatures features;
  ComPtr<ICoreWebView2WindowFeatures> asked;
  if (SUCCEEDED(arguments->get_WindowFeatures(asked.put())) && asked) {
    BOOL hasSize = FALSE;
    UINT32 width = 0;
    UINT32 height = 0;
    if (SUCCEEDED(asked->get_HasSize(&hasSize)) && hasSize && SUCCEEDED(asked->get_Width(&width)) &&
        SUCCEEDED(asked->get_Height(&height))) {
      // The runtime's sizes are unsigned: 4294967295 is cut to 2147483647 here, where a plain cast
      // would make it negative.
      features.width = static_cast<int>(std::min<UINT32>(width, INT32_MAX));
      features.height = static_cast<int>(std::min<UINT32>(height, INT32_MAX));
    }
  }
  // The controller is made asynchronously, after this handler has returned. The deferral keeps the
  // request open until then; without it the runtime would take the request as unanswered and open
  // a window of its own.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (!succeeded(arguments->GetDeferral(deferral.put()), "GetDeferral") || !deferral) {
    return arguments->put_Handled(TRUE);
  }
  openSecondWindow(secondWindowSize(features),
                   [arguments = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(arguments),
                    deferral](ICoreWebView2* view) {
                     if (view != nullptr) {
                       arguments->put_NewWindow(view);
                     } else {
                       arguments->put_Handled(TRUE);
                     }
                     // Last, because completing the deferral makes the runtime act on what the
                     // arguments hold at that moment.
                     deferral->Complete();
                   });
  return S_OK;
}

// Gives done the new window's view, or null on failure: at once when no creation could start,
// otherwise from the controller's completion or once the scripts are answered.
void WebView2Window::openSecondWindow(PixelSize clientSize, std::function<void(ICoreWebView2*)> done) {
  // A second window carries a pointer to the main one, so a window that it opens in turn is held
  // by the main window too, not by its opener.
  WebView2Window* holder = mainWindow_ != nullptr ? mainWindow_ : this;
  auto second = std::make_shared<WebView2Window>();
  second->mainWindow_ = holder;
  second->autoFocus_ = autoFocus_;
  second->developerMode_ = developerMode_;
  second->userDataFolder_ = userDataFolder_;
  second->environment_ = environment_;
  if (!environment_ || !second->createSecondNativeWindow(window_, clientSize)) {
    done(nullptr);
    return;
  }
  // The captured shared pointer keeps the new window alive until the completion, as the holder
  // does not have it before equipSecondWindow.
  const auto onController = makeHandler<ControllerHandler>([holder, second, done](HRESULT created,
                                                                                  ICoreWebView2Controller* controller) {
    if (!second->succeeded(created, "second window's controller") || controller == nullptr) {
      second->giveUp();
      done(nullptr);
      return S_OK;
    }
    second->controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (!second->setUpBrowser(second->developerMode_)) {
      second->giveUp();
      done(nullptr);
      return S_OK;
    }
    // Every second window is held by the main window, which outlives them: one that
    // opened another may close first.
    if (!holder->equipSecondWindow(second)) {
      // The holder has been handed the window by now, so it is also asked to forget it; the
      // failures above come before that.
      second->giveUp();
      second->dropClosedSecondWindow();
      done(nullptr);
      return S_OK;
    }
    second->fitBrowserToClientArea();
    ShowWindow(second->window_, SW_SHOWNORMAL);
    UpdateWindow(second->window_);
    if (second->autoFocus_) second->focusBrowser();
    // The runtime loads the page's request into the browser it is given: not before
    // the scripts are in effect.
    auto handOver = [second, done] {
      // The exchange leaves S_OK behind, so a failure is reported once. The result is not tested:
      // the view is handed over even when a script was refused.
      second->succeeded(std::exchange(second->scriptsPending_->failure, S_OK),
                        "AddScriptToExecuteOnDocumentCreated's answer");
      done(second->webView_.get());
    };
    if (second->scriptsPending_->pending == 0) {
      handOver();
    } else {
      second->scriptsPending_->whenTaken = std::move(handOver);
    }
    return S_OK;
  });
  // When the call itself fails no completion follows, so done is answered here.
  if (!succeeded(environment_->CreateCoreWebView2Controller(second->window_, onController.get()),
                 "CreateCoreWebView2Controller")) {
    second->giveUp();
    done(nullptr);
  }
}

// Hidden until its browser is set up and dark: the page's first paint is on the shell's colour.
bool WebView2Window::createSecondNativeWindow(HWND opener, PixelSize clientSize) {
  if (!registerWindowClass()) return false;
  const std::wstring title = toUtf16(kCaption).value_or(std::wstring());
  RECT openerRect{};
  GetWindowRect(opener, &openerRect);
  const MonitorMetrics metrics = metricsOfWindow(opener);
  // PixelRect takes a position and a size, RECT has edges: 100, 50, 900, 650 becomes 100, 50, 800,
  // 600.
  const PixelRect openerOuter{openerRect.left, openerRect.top, openerRect.right - openerRect.left,
                              openerRect.bottom - openerRect.top};
  const WindowPlacement placement = cascadeWindow(metrics.workArea, metrics.dpi, openerOuter, clientSize,
                                                  frameSizeFor(opener, metrics.dpi));
  const PixelRect& outer = placement.outer;
  // With no parent or owner given, the window does not close or minimise with its opener. The last
  // argument takes this object to the window procedure.
  return CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width,
                         outer.height, nullptr, nullptr, GetModuleHandleW(nullptr), this) != nullptr;
}

// Posted, so that the holder does not let go of this object in the middle of the caller's steps.
// In the main window the pointer is null and nothing happens.
void WebView2Window::dropClosedSecondWindow() {
  WebView2Window* holder = mainWindow_;
  if (holder == nullptr) return;
  holder->postToUiThread([holder, closed = static_cast<const WindowShell*>(this)] {
    holder->forgetSecondWindow(closed);
  });
}

}  // namespace larkspan::webview2
