// Runs the notification script in stand-in documents, one per case, and prints "ok" or
// the cases that went wrong. usage: node notification_script_harness.js SCRIPT_FILE
// (the script was built for https://app.example).
"use strict";
const fs = require("fs");
const vm = require("vm");
const script = fs.readFileSync(process.argv[2], "utf8");

// A document at `href` whose engine has `permission` and answers requestPermission
// itself with `engineAnswer`, recording that it was asked.
function makeWorld(href, permission, { engineAnswer = "denied", notifications = true, accessor = true } = {}) {
  const world = { engineCalls: [] };
  const window = { location: { origin: new URL(href).origin } };
  if (notifications) {
    function Notification() {}
    // WebKit shows the static attribute as a plain value; other engines as an accessor.
    if (accessor) {
      Object.defineProperty(Notification, "permission", { get: () => permission, configurable: true });
    } else {
      Object.defineProperty(Notification, "permission", { value: permission, configurable: true });
    }
    Notification.requestPermission = function (callback) {
      world.engineCalls.push(typeof callback);
      if (typeof callback === "function") Promise.resolve().then(() => callback(engineAnswer));
      return Promise.resolve(engineAnswer);
    };
    window.Notification = Notification;
  }
  world.window = window;
  world.context = vm.createContext({ window, URL, Promise, Object });
  return world;
}

const cases = [
  // href, permission, expected answer, whether the engine is asked, fault
  ["https://app.example/chart", "granted", "granted", false, "the engine's denial without a gesture"],
  ["https://APP.example:443/", "granted", "granted", false, "the origin compared as written"],
  ["https://app.example/", "denied", "denied", false, "a denied origin asked again"],
  ["https://app.example/", "default", "denied", true, "an undecided origin answered by the script"],
  ["https://other.example/", "granted", "denied", true, "another origin's answer changed"],
  ["http://app.example/", "granted", "denied", true, "the scheme ignored"],
  ["https://app.example:8443/", "granted", "denied", true, "the port ignored"],
];

async function run() {
  const faults = [];
  for (const [href, permission, expected, asksEngine, fault] of cases) {
    for (const [legacy, accessor] of [[false, true], [true, true], [false, false], [true, false]]) {
      const world = makeWorld(href, permission, { accessor });
      vm.runInContext(script, world.context);
      const told = [];
      const promised = await world.window.Notification.requestPermission(legacy ? (v) => told.push(v) : undefined);
      await new Promise((resolve) => setImmediate(resolve));
      const calledEngine = world.engineCalls.length === 1;
      const wrong = promised !== expected || calledEngine !== asksEngine ||
                    (legacy && (told.length !== 1 || told[0] !== expected)) ||
                    (asksEngine && legacy && world.engineCalls[0] !== "function");
      if (wrong) {
        faults.push(`${fault}${legacy ? " (legacy callback)" : ""}${accessor ? "" : " (a value property)"}: ` +
                    `${promised}, told ${told}, engine ${world.engineCalls}`);
      }
    }
  }
  // The callback hears of it only after the call returned.
  const world = makeWorld("https://app.example/", "granted");
  vm.runInContext(script, world.context);
  let early = false;
  let returned = false;
  world.window.Notification.requestPermission(() => { early = !returned; });
  returned = true;
  await new Promise((resolve) => setImmediate(resolve));
  if (early) faults.push("the callback called before the call returned");
  // A page's own replacement of the getter changes nothing.
  const replaced = makeWorld("https://app.example/", "granted");
  vm.runInContext(script, replaced.context);
  Object.defineProperty(replaced.window.Notification, "permission", { get: () => "default" });
  if (await replaced.window.Notification.requestPermission() !== "granted") faults.push("the page's getter read");
  // A document without notifications is left alone.
  const bare = makeWorld("https://app.example/", "granted", { notifications: false });
  try {
    vm.runInContext(script, bare.context);
  } catch (error) {
    faults.push("throws without Notification: " + error);
  }
  console.log(faults.length ? faults.join("\n") : "ok");
}
run();
