#include "main/init_script.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/shell_identity.h"
#include "base/unicode_text.h"

namespace larkspan {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kPrintable[] = {
#include "printable_table.inc"
};

bool isPrintable(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                    [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(kPrintable) && c <= std::prev(it)->last;
}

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

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string quoteScriptString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decodeUtf8At(text, pos, cp);
    if (length == 0) {  // not UTF-8: the byte itself
      out += "\\x";
      appendHex(out, static_cast<std::uint8_t>(text[pos]), 2);
      ++pos;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      // JavaScript knows no "\a": the alert character goes as \x07 with the other controls.
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          appendHex(out, cp, 2);
        } else if (isPrintable(cp)) {
          out.append(text.substr(pos, length));
        } else {
          // JavaScript knows no "\U": above U+FFFF a surrogate pair reads back as the same
          // character.
          const Utf16Units units = toUtf16Units(cp);
          for (std::size_t i = 0; i < units.count; ++i) {
            out += "\\u";
            appendHex(out, units.units[i], 4);
          }
        }
    }
    pos += length;
  }
  out += '"';
  return out;
}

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
