#include "main/init_script.h"

#include <string>

#include "base/shell_identity.h"
#include "webview/script_literal.h"

namespace larkspan {
namespace {

// Six insertion points, filled in order: the shell background, the splash flag's name,
// then the origin four times as a quoted literal. The shortcut targets are fixed when the script is built.
constexpr std::string_view kTemplate = R"JS((function () {
  if (window.__lkDesktopInit) return;
  window.__lkDesktopInit = true;
  // Browsers that run document scripts before the root element exists get it painted
  // as soon as the document is parsed.
  var paintRoot = function () {
    var root = document.documentElement;
    if (root) root.style.backgroundColor = "%s";
    return !!root;
  };
  var painted = paintRoot();
  window.%s = true;
  var applyNoDoubleTapZoom = function () {
    var root = document.documentElement;
    if (root) root.style.touchAction = "manipulation";
    var target = document.head || (document.readyState !== "loading" ? root : null);
    if (!target || document.getElementById("tesk-win-no-zoom-style")) return;
    var style = document.createElement("style");
    style.id = "tesk-win-no-zoom-style";
    style.textContent = "html, body { touch-action: manipulation; }";
    target.appendChild(style);
  };
  applyNoDoubleTapZoom();
  if (document.readyState === "loading") {
    var onReady = function () {
      document.removeEventListener("DOMContentLoaded", onReady);
      if (!painted) paintRoot();
      applyNoDoubleTapZoom();
    };
    document.addEventListener("DOMContentLoaded", onReady);
  }
  var go = function (url) { return function () { window.location.assign(url); }; };
  var reload = function () { window.location.reload(); };
  var routes = { "1": go(%s + "/"), "2": go(%s + "/signals"), "3": go(%s + "/chart"), "4": go(%s + "/trading") };
  window.addEventListener("keydown", function (event) {
    var key = event.key;
    var ctrlOnly = event.ctrlKey && !event.altKey && !event.shiftKey;
    var action = null;
    if (ctrlOnly && Object.prototype.hasOwnProperty.call(routes, key)) action = routes[key];
    else if (ctrlOnly && (key === "r" || key === "R")) action = reload;
    else if (key === "F5") action = reload;
    else if (event.altKey && key === "ArrowLeft") action = function () { window.history.back(); };
    else if (event.altKey && key === "ArrowRight") action = function () { window.history.forward(); };
    if (!action) return;
    event.preventDefault();
    action();
  }, true);
})();
)JS";

constexpr std::string_view kSplashFlag = "__TESK_NATIVE_SPLASH_PLAYED__";

}  // namespace

std::string buildInitScript(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  const std::string literal = quoteScriptString(origin);
  const std::string_view fills[] = {kShellBackgroundCss, kSplashFlag, literal, literal, literal, literal};
  std::string script;
  std::size_t from = 0;
  for (std::string_view fill : fills) {
    const std::size_t at = kTemplate.find("%s", from);
    script.append(kTemplate.substr(from, at - from));
    script.append(fill);
    from = at + 2;
  }
  script.append(kTemplate.substr(from));
  return script;
}

}  // namespace larkspan
