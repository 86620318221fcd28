// Runs the page bridge's stub over both kinds of channel and prints what the page saw,
// as JSON, for page_bridge_test.cpp. usage: node page_bridge_harness.js INPUT_FILE
// INPUT_FILE: {"stubs": [two binding scripts posting through window.__post],
//              "settles": [settle scripts run after the calls, in order]}
"use strict";
const fs = require("fs");
const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

function makeWindow(post) {
  const window = { __post: post };
  for (const stub of input.stubs) new Function("window", stub)(window);
  return window;
}

// A call's outcome as the page reads it, with the type of a rejection's value.
function outcome(promise) {
  if (!promise || typeof promise.then !== "function") return Promise.resolve({ outcome: "not-a-promise" });
  return promise.then((value) => ({ outcome: "resolved", value }),
                      (value) => ({ outcome: "rejected", type: typeof value,
                                    value: typeof value === "string" ? value : String(value) }));
}

// The host settles by id: nothing answers a post.
async function settledByScript() {
  const posted = [];
  const window = makeWindow((message) => { posted.push(message); });
  const calls = [
    window.teskOpenExternal("https://a.example"),
    window.teskOpenExternal(),
    window.teskSplashComplete(),
    window.teskOpenExternal(10n),
  ];
  for (const settle of input.settles) new Function("window", settle)(window);
  const outcomes = await Promise.all(calls.map(outcome));
  const broken = makeWindow(() => { throw new Error("no channel"); });
  outcomes.push(await outcome(broken.teskOpenExternal("x")));
  return { posted, outcomes, pendingLeft: Object.keys(window.__lkBridge.pending).length };
}

// Each post's promise is the call's own: resolved with null, or rejected with a text.
async function answeredByChannel() {
  const posted = [];
  const answers = [Promise.resolve(null), Promise.reject("function arguments mismatch"),
                   Promise.reject("no answer from the host")];
  const window = makeWindow((message) => { posted.push(message); return answers[posted.length - 1]; });
  const outcomes = [];
  outcomes.push(await outcome(window.teskOpenExternal("https://a.example")));
  outcomes.push(await outcome(window.teskOpenExternal()));
  outcomes.push(await outcome(window.teskSplashComplete()));
  return { posted, outcomes, pendingLeft: Object.keys(window.__lkBridge.pending).length };
}

// A page that replaced JSON.stringify and Promise and gave arrays and texts a toJSON
// after the stubs ran: what the stub posts is still a call, and its promise still settles.
async function pageOverrides() {
  const posted = [];
  const window = makeWindow((message) => { posted.push(message); });
  const saved = { stringify: JSON.stringify, Promise: global.Promise };
  JSON.stringify = () => "not json";
  global.Promise = function () { throw new Error("no promises"); };
  Array.prototype.toJSON = () => "not an array";
  let calls;
  try {
    calls = [window.teskOpenExternal("https://a.example/\ud83d"), window.teskOpenExternal(undefined)];
  } finally {
    JSON.stringify = saved.stringify;
    global.Promise = saved.Promise;
    delete Array.prototype.toJSON;
  }
  for (const settle of input.settles) new Function("window", settle)(window);
  const outcomes = await Promise.all(calls.map(outcome));
  return { posted, outcomes };
}

(async () => {
  const report = { settledByScript: await settledByScript(), answeredByChannel: await answeredByChannel(),
                   pageOverrides: await pageOverrides() };
  process.stdout.write(JSON.stringify(report));
})();
