// Runs the desktop init script in a small stand-in DOM and prints what it did, as JSON,
// for init_script_test.cpp. usage: node init_script_harness.js SCRIPT_FILE
"use strict";
const fs = require("fs");
const vm = require("vm");
const script = fs.readFileSync(process.argv[2], "utf8");

function makeElement(tag) {
  return { tagName: tag, id: "", textContent: "", style: {}, children: [],
           appendChild(child) { this.children.push(child); child.parent = this; } };
}

// A document as a browser shows it to a document-start script.
function makeWorld({ root = true, head = true, readyState = "loading", presetStyle = false, initDone = false } = {}) {
  const log = [];
  const listeners = { window: [], document: [] };
  const documentElement = root ? makeElement("html") : null;
  const headElement = head ? makeElement("head") : null;
  if (documentElement && headElement) documentElement.appendChild(headElement);
  const all = () => {
    const found = [];
    const walk = (e) => { found.push(e); e.children.forEach(walk); };
    if (world.document.documentElement) walk(world.document.documentElement);
    return found;
  };
  const world = {
    log, listeners,
    document: {
      documentElement, head: headElement, readyState,
      getElementById: (id) => all().find((e) => e.id === id) || null,
      createElement: makeElement,
      addEventListener: (type, fn, capture) => listeners.document.push({ type, fn, capture: !!capture }),
      removeEventListener: (type, fn) => {
        listeners.document = listeners.document.filter((l) => !(l.type === type && l.fn === fn));
      },
    },
    location: { assign: (url) => log.push("go " + url), reload: () => log.push("reload") },
    history: { back: () => log.push("back"), forward: () => log.push("forward") },
    addEventListener: (type, fn, capture) => listeners.window.push({ type, fn, capture: !!capture }),
  };
  world.window = world;
  if (initDone) world.__lkDesktopInit = true;
  if (presetStyle) {
    const style = makeElement("style");
    style.id = "tesk-win-no-zoom-style";
    headElement.appendChild(style);
  }
  return world;
}

function run(world) {
  vm.runInNewContext(script, world);
  return world;
}

function contentLoaded(world, { addHead = false, addRoot = false } = {}) {
  if (addRoot) world.document.documentElement = makeElement("html");
  if (addHead) {
    world.document.head = makeElement("head");
    world.document.documentElement.appendChild(world.document.head);
  }
  world.document.readyState = "interactive";
  for (const l of [...world.listeners.document]) if (l.type === "DOMContentLoaded") l.fn({});
}

function styles(world) {
  const found = [];
  const walk = (e, where) => {
    if (e.id === "tesk-win-no-zoom-style") found.push(where + ":" + e.textContent);
    e.children.forEach((c) => walk(c, e.tagName));
  };
  if (world.document.documentElement) walk(world.document.documentElement, "");
  return found;
}

function describe(world) {
  const root = world.document.documentElement;
  return {
    flag: world.__TESK_NATIVE_SPLASH_PLAYED__ === true,
    init: world.__lkDesktopInit === true,
    background: root ? root.style.backgroundColor || "" : null,
    touchAction: root ? root.style.touchAction || "" : null,
    styles: styles(world),
    keydownListeners: world.listeners.window.filter((l) => l.type === "keydown").map((l) => l.capture),
    readyListeners: world.listeners.document.filter((l) => l.type === "DOMContentLoaded").length,
  };
}

function press(world, key, mods) {
  const event = {
    key, ctrlKey: mods.includes("ctrl"), altKey: mods.includes("alt"), shiftKey: mods.includes("shift"),
    metaKey: mods.includes("meta"), defaultPrevented: false, stopped: false,
    preventDefault() { this.defaultPrevented = true; },
    stopPropagation() { this.stopped = true; },
  };
  world.log.length = 0;
  for (const l of world.listeners.window) if (l.type === "keydown") l.fn(event);
  return { prevented: event.defaultPrevented, stopped: event.stopped, actions: [...world.log] };
}

const report = {};
{
  const w = run(makeWorld());
  report.fresh = describe(w);
  contentLoaded(w);
  report.freshAfterReady = describe(w);
  run(w);
  report.secondRun = describe(w);
}
report.alreadyInitialised = describe(run(makeWorld({ initDone: true })));
report.presetStyle = describe(run(makeWorld({ presetStyle: true })));
{
  const w = run(makeWorld({ head: false }));
  report.loadingNoHead = describe(w);
  contentLoaded(w, { addHead: true });
  report.loadingNoHeadThenHead = describe(w);
}
{
  const w = run(makeWorld({ head: false }));
  contentLoaded(w);
  report.loadingNoHeadEver = describe(w);
}
report.loadedNoHead = describe(run(makeWorld({ head: false, readyState: "complete" })));
{
  const w = run(makeWorld({ root: false, head: false }));
  report.noRootYet = describe(w);
  contentLoaded(w, { addRoot: true, addHead: true });
  report.noRootYetThenParsed = describe(w);
}
{
  const w = run(makeWorld());
  const keys = JSON.parse(process.argv[3]);
  report.keys = keys.map(([key, mods]) => press(w, key, mods));
}
process.stdout.write(JSON.stringify(report));
