#include "main/entry/self_check_page.h"

namespace larkspan {

std::string selfCheckPage() {
  return R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Larkspan self-check</title>
<!-- larkspan-self-check-page -->
<style>html,body{margin:0;height:100%;background:#0b0f17;color:#e6e9ef;font:16px "Segoe UI",sans-serif}
main{display:flex;height:100%;align-items:center;justify-content:center}</style>
<script>
(function () {
  // Before this script: the document script and both bindings' stubs.
  var early = window.__lkSelfCheckEarly === true && typeof window.teskOpenExternal === "function" &&
      typeof window.teskSplashComplete === "function";
  function outcome(call) {
    try {
      return call().then(function () { return { resolved: true, text: "" }; },
                         function (error) { return { resolved: false, text: String(error) }; });
    } catch (error) {
      return Promise.resolve({ resolved: false, text: "thrown: " + String(error) });
    }
  }
  Promise.all([
    outcome(function () { return window.teskOpenExternal("self-check: not a web link"); }),
    outcome(function () { return window.teskSplashComplete(); }),
    outcome(function () { return window.teskOpenExternal(); }),
    outcome(function () { return window.teskSplashComplete("unexpected"); })
  ]).then(function (r) {
    window.larkspanSelfCheckReport(JSON.stringify({
      early: early, open: r[0], splash: r[1], openRejected: r[2], splashRejected: r[3] }));
  });
})();
</script></head>
<body><main>Larkspan self-check</main></body></html>
)HTML";
}

}  // namespace larkspan
