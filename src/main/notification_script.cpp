/*
 * Joins two fixed pieces of script around the quoted origin. In a document, the script leaves
 * early unless Notification.requestPermission is a function and the origins match; otherwise it
 * replaces that function with one that reads the permission anew on each call.
 */
#include "main/notification_script.h"

#include "main/init_script.h"

namespace larkspan {
namespace {

// The origin goes in once, as a quoted literal. The functions and the getter are the
// ones the document started with: a page's own replacements change nothing here.
constexpr std::string_view kBeforeOrigin = R"JS((function () {
  var origin = )JS";
// The leading ";" closes the assignment the first piece leaves open, so the pieces are valid
// script only with one literal between them. A state of "default" fails both comparisons and goes
// to the engine's function with the caller's own `this` and arguments, while "denied" gives a
// promise already resolved to that word.
constexpr std::string_view kAfterOrigin = R"JS(;
  var Api = window.Notification;
  if (typeof Api !== "function" || typeof Api.requestPermission !== "function") return;
  try {
    if (new URL(origin).origin !== window.location.origin) return;
  } catch (notAUrl) {
    return;
  }
  // Engines that keep the property as an accessor give its getter; others (WebKit) a
  // value read anew each time.
  var described = Object.getOwnPropertyDescriptor(Api, "permission");
  var getter = described && typeof described.get === "function" ? described.get : null;
  var readPermission = function () { return getter ? getter.call(Api) : Api.permission; };
  var engineRequest = Api.requestPermission;
  var Settled = Promise;
  var answer = function requestPermission(callback) {
    var state = readPermission();
    if (state !== "granted" && state !== "denied") return engineRequest.apply(this, arguments);
    var answered = Settled.resolve(state);
    // The callback is told after the call returns, as the engine's own function does.
    if (typeof callback === "function") answered.then(function (value) { callback(value); });
    return answered;
  };
  Object.defineProperty(Api, "requestPermission", { value: answer, writable: true, configurable: true });
})();
)JS";

}  // namespace

std::string buildNotificationScript(std::string_view origin) {
  std::string script(kBeforeOrigin);
  script += quoteScriptString(origin);
  script += kAfterOrigin;
  return script;
}

}  // namespace larkspan
