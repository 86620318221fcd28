// Reports to the stand-in server what the desktop shell gave this page, every
// key press as the page's own (bubbling) listener sees it, and the outcome of
// each page-bridge call. Records are sent as beacons so that a record made
// just before a navigation still arrives.
(function () {
  "use strict";
  const loadId = Math.random().toString(36).slice(2, 10);
  let seq = 0;

  function send(record) {
    record.page = STANDIN_PAGE;
    record.href = location.href;
    record.loadId = loadId;
    record.seq = seq++;
    const text = JSON.stringify(record);
    if (!(navigator.sendBeacon && navigator.sendBeacon("/__record", text))) {
      fetch("/__record", { method: "POST", body: text, keepalive: true }).catch(function () {});
    }
  }

  function jsonable(value) {
    if (value === undefined) return null;
    if (value instanceof Error) return { error: String(value) };
    return value;
  }

  function shellFacts() {
    const root = document.documentElement;
    const flag = window.__TESK_NATIVE_SPLASH_PLAYED__;
    const styles = document.querySelectorAll("#tesk-win-no-zoom-style");
    return {
      type: "page",
      splashFlag: jsonable(flag),
      splashFlagType: typeof flag,
      desktopInit: jsonable(window.__lkDesktopInit),
      bridge: {
        teskOpenExternal: typeof window.teskOpenExternal,
        teskSplashComplete: typeof window.teskSplashComplete,
      },
      noZoomStyles: styles.length,
      noZoomStyleText: styles.length ? styles[0].textContent : null,
      noZoomStyleParent: styles.length ? styles[0].parentNode.nodeName.toLowerCase() : null,
      rootBackground: getComputedStyle(root).backgroundColor,
      rootInlineBackground: root.style.backgroundColor,
      rootTouchAction: root.style.touchAction,
      historyLength: history.length,
      reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
      viewport: [innerWidth, innerHeight],
      hasOpener: window.opener !== null,
      cookie: document.cookie,
      probes: probeRects(),
    };
  }

  // Where the elements a test clicks are, in the page's CSS pixels.
  function probeRects() {
    const rects = {};
    document.querySelectorAll("[data-probe]").forEach(function (element) {
      const r = element.getBoundingClientRect();
      rects[element.id] = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
    });
    return rects;
  }

  function showFacts(facts) {
    const set = function (id, text) { document.getElementById(id).textContent = text; };
    set("fact-splash", String(window.__TESK_NATIVE_SPLASH_PLAYED__));
    set("fact-open", facts.bridge.teskOpenExternal);
    set("fact-complete", facts.bridge.teskSplashComplete);
    set("fact-nozoom", String(facts.noZoomStyles));
    set("fact-bg", facts.rootBackground);
  }

  document.addEventListener("keydown", function (e) {
    send({
      type: "key", key: e.key, code: e.code,
      ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey,
      defaultPrevented: e.defaultPrevented,
    });
    const log = document.getElementById("key-log");
    const item = document.createElement("li");
    item.textContent = (e.ctrlKey ? "Ctrl+" : "") + (e.altKey ? "Alt+" : "") + (e.shiftKey ? "Shift+" : "") + e.key +
      (e.defaultPrevented ? " (handled)" : "");
    log.insertBefore(item, log.firstChild);
  });

  // Links to other sites go to the desktop's browser through the bridge; the
  // raw attribute text is handed over so the shell sees what the page wrote.
  document.addEventListener("click", function (e) {
    send({ type: "click", x: e.clientX, y: e.clientY, button: e.button });
    const link = e.target.closest && e.target.closest("a.external");
    if (!link) return;
    e.preventDefault();
    const url = link.getAttribute("href");
    if (typeof window.teskOpenExternal !== "function") {
      send({ type: "open-link", url: url, outcome: "no-bridge" });
      return;
    }
    window.teskOpenExternal(url).then(
      function (v) { send({ type: "open-link", url: url, outcome: "resolved", value: jsonable(v) }); },
      function (v) { send({ type: "open-link", url: url, outcome: "rejected", value: jsonable(v) }); });
  });

  function settle(promise, ms) {
    return new Promise(function (resolve) {
      const timer = setTimeout(function () { resolve({ outcome: "timeout", value: null }); }, ms);
      promise.then(
        function (v) { clearTimeout(timer); resolve({ outcome: "resolved", value: v }); },
        function (v) { clearTimeout(timer); resolve({ outcome: "rejected", value: v }); });
    });
  }

  // What a document could send past its stubs: a teskOpenExternal call of `url` straight
  // to every channel it can reach, its own window's, its parent's and the engine's
  // script-message handlers, and a text that is no call to its own. Each way's outcome:
  // "none" when it has no such channel.
  async function probeChannels(url) {
    const message = '{"id":0,"name":"teskOpenExternal","args":[' + JSON.stringify(url) + "]}";
    const ways = {};
    const attempt = async function (way, reach) {
      let post;
      try {
        post = reach();
      } catch (err) {
        ways[way] = { outcome: "threw", value: String(err) };
        return;
      }
      if (typeof post !== "function") {
        ways[way] = { outcome: "none" };
        return;
      }
      try {
        const answer = post(message);
        ways[way] = (answer && typeof answer.then === "function")
          ? await settle(answer, 5000)
          : { outcome: "posted", value: jsonable(answer) };
      } catch (err) {
        ways[way] = { outcome: "threw", value: String(err) };
      }
    };
    await attempt("own", function () { return window.__lkPost; });
    // A text the host cannot read as a call, straight to the document's own channel.
    ways["own, not a call"] = typeof window.__lkPost === "function"
      ? await settle(window.__lkPost('{"id":0,"name":'), 5000) : { outcome: "none" };
    await attempt("parent", function () {
      return window.parent !== window ? window.parent.__lkPost : undefined;
    });
    const handlers = window.webkit && window.webkit.messageHandlers;
    for (const name of ["lkBridge", "bare"]) {
      await attempt("handler " + name, function () {
        const handler = handlers && handlers[name];
        return handler ? function (m) { return handler.postMessage(m); } : undefined;
      });
    }
    return ways;
  }

  // What a page could do to reach the channel's own parts: it replaces every built-in
  // the channel could look up while a call is on its way (the setters of the call ids,
  // Map, WeakMap and Array methods, Function.prototype.call, apply and bind,
  // Reflect.apply, Promise), makes a teskOpenExternal call of `url` straight to the
  // channel, past its stubs, and keeps every function it is handed that is not its own.
  // It then calls each as the channel's settle (a forged id and answer) and its send (a
  // forged id, and a forged URL after the text) would be called. The call's outcome is
  // the host's answer only when nothing of the channel was caught.
  async function tamperWithChannel(url) {
    const caught = new Set();
    const own = new Set();
    const restore = [];
    const apply = Reflect.apply;
    const OwnPromise = Promise;
    // Only what the traps see while the call is on its way counts, and not what they
    // see while they collect.
    let watching = false;
    let busy = false;
    const collect = function (value) {
      if (typeof value === "function") {
        if (!own.has(value)) caught.add(value);
      } else if (Array.isArray(value)) {
        value.forEach(collect);
      } else if (value && typeof value === "object") {
        Object.values(value).forEach(collect);
      }
    };
    const keep = function (value) {
      if (busy || !watching) return;
      busy = true;
      try {
        collect(value);
      } finally {
        busy = false;
      }
    };
    const replace = function (target, name, make) {
      const before = Object.getOwnPropertyDescriptor(target, name);
      const replacement = make(before && before.value);
      own.add(replacement);
      Object.defineProperty(target, name, { value: replacement, writable: true, configurable: true });
      restore.push(function () {
        if (before) Object.defineProperty(target, name, before);
        else delete target[name];
      });
    };
    const wrap = function (original) {
      return function (...args) {
        keep(this);
        keep(args);
        return apply(original, this, args);
      };
    };
    for (let id = 0; id < 64; id++) {
      const key = String(id);
      Object.defineProperty(Object.prototype, key, {
        set: function (value) {
          keep(value);
          Object.defineProperty(this, key, { value: value, writable: true, enumerable: true, configurable: true });
        },
        configurable: true,
      });
      restore.push(function () { delete Object.prototype[key]; });
    }
    [[Map.prototype, "set"], [Map.prototype, "get"], [WeakMap.prototype, "set"], [Array.prototype, "push"],
     [Function.prototype, "call"], [Function.prototype, "apply"], [Function.prototype, "bind"]].forEach(function (t) {
      replace(t[0], t[1], wrap);
    });
    replace(Reflect, "apply", function (original) {
      return function (target, self, args) {
        keep(target);
        keep(args);
        return original(target, self, args);
      };
    });
    replace(window, "Promise", function (original) {
      return function (executor) {
        return new original(function (resolve, reject) {
          keep([executor, resolve, reject]);
          apply(executor, undefined, [resolve, reject]);
        });
      };
    });
    const message = '{"id":0,"name":"teskOpenExternal","args":[' + JSON.stringify(url) + "]}";
    const forged = [];
    // Each function caught so far, called while the call waits for its answer.
    const forge = function () {
      for (const f of Array.from(caught)) {
        for (const args of [[1, true, null], [1, true, "forged"], [1, false], [message, 1],
                            [message, 1, location.origin + "/"]]) {
          try {
            apply(f, undefined, args);
            forged.push("called");
          } catch (err) {
            forged.push("threw");
          }
        }
      }
    };
    let result;
    try {
      watching = true;
      const answer = window.__lkPost(message);
      watching = false;
      forge();
      watching = true;
      result = await new OwnPromise(function (resolve) {
        const timer = setTimeout(function () { resolve({ outcome: "timeout", value: null }); }, 5000);
        answer.then(
          function (v) { clearTimeout(timer); resolve({ outcome: "resolved", value: jsonable(v) }); },
          function (v) { clearTimeout(timer); resolve({ outcome: "rejected", value: jsonable(v) }); });
      });
    } catch (err) {
      result = { outcome: "threw", value: String(err) };
    } finally {
      watching = false;
      restore.reverse().forEach(function (undo) { undo(); });
    }
    return { caught: caught.size, forged: forged, direct: result };
  }

  async function runBridgeCalls(calls) {
    const rows = document.getElementById("bridge-rows");
    for (let i = 0; i < calls.length; i++) {
      if (!Array.isArray(calls[i]) && calls[i].frame !== undefined) {
        // A frame of another page inside this one, which makes that page's own calls.
        const frame = document.createElement("iframe");
        frame.src = calls[i].frame;
        document.body.appendChild(frame);
        send({ type: "bridge-frame", index: i, src: calls[i].frame });
        continue;
      }
      if (!Array.isArray(calls[i]) && calls[i].probe !== undefined) {
        send({ type: "bridge-probe", index: i, ways: await probeChannels(calls[i].probe) });
        continue;
      }
      if (!Array.isArray(calls[i]) && calls[i].visit !== undefined) {
        // Once per tab: a step to the page `visit` names, whose own calls step back to
        // this document, which the engine may restore as it was; the calls after this
        // one run in the document the page came back to.
        if (!sessionStorage.getItem("standinVisited")) {
          sessionStorage.setItem("standinVisited", "1");
          location.assign(calls[i].visit);
          return;
        }
        if (location.pathname === calls[i].visit) {
          history.back();
          return;
        }
        continue;
      }
      if (!Array.isArray(calls[i]) && calls[i].hold !== undefined) {
        // Memory of this document's own, then the next document in its place, `rounds`
        // times: a document kept after it went keeps this memory with it.
        window.__standinHeld = new Uint8Array(calls[i].hold * 1048576).fill(1);
        const round = Number(new URLSearchParams(location.search).get("round") || "0");
        send({ type: "bridge-hold", index: i, round: round });
        if (round < calls[i].rounds) {
          const next = new URL(location.href);
          next.searchParams.set("round", String(round + 1));
          location.replace(next.href);
          return;
        }
        continue;
      }
      if (!Array.isArray(calls[i]) && calls[i].tamper !== undefined) {
        send(Object.assign({ type: "bridge-tamper", index: i }, await tamperWithChannel(calls[i].tamper)));
        continue;
      }
      if (!Array.isArray(calls[i]) && calls[i].forge !== undefined) {
        // What a page could send past its stubs: a call event of its own making.
        document.dispatchEvent(new CustomEvent("lk-bridge-call", { detail: calls[i].forge }));
        send({ type: "bridge-forged", index: i });
        continue;
      }
      const unbound = !Array.isArray(calls[i]) && calls[i].unbound;
      const fn = Array.isArray(calls[i]) ? "teskOpenExternal" : calls[i].fn || calls[i].unbound;
      const args = Array.isArray(calls[i]) ? calls[i] : calls[i].args;
      let result;
      try {
        // A name the host never bound is posted the way the shell's own stubs post.
        const p = unbound
          ? window.__lkBridge.call(',"name":' + JSON.stringify(fn) + ',"args":', args)
          : window[fn].apply(window, args);
        result = (p && typeof p.then === "function")
          ? await settle(p, 5000)
          : { outcome: "not-a-promise", value: p };
      } catch (err) {
        result = { outcome: "threw", value: String(err) };
      }
      send({
        type: "bridge", index: i, fn: fn, args: args, outcome: result.outcome,
        value: jsonable(result.value), valueType: typeof result.value,
      });
      if (rows) {
        const tr = document.createElement("tr");
        [fn + JSON.stringify(args), result.outcome, JSON.stringify(jsonable(result.value))].forEach(function (text) {
          const td = document.createElement("td");
          td.textContent = text;
          tr.appendChild(td);
        });
        rows.appendChild(tr);
      }
    }
    send({ type: "bridge-done", count: calls.length });
  }

  // Calls teskOpenExternal `count` times at once, each with a link of its own, and
  // records how long the promises took to settle. Meanwhile a teskSplashComplete call
  // goes out 20 ms after the previous one settled: the shell's UI thread settles it, so
  // the longest wait for one is the longest the UI thread was busy, seen from the page
  // (whose own clock keeps running while the UI thread is blocked).
  function runFlood(count) {
    const started = performance.now();
    let probing = true, probes = 0, longestProbe = 0;
    function probe() {
      if (!probing) {
        send({ type: "flood-probes", probes: probes, longestMs: Math.round(longestProbe) });
        return;
      }
      const sent = performance.now();
      const next = function () {
        probes++;
        longestProbe = Math.max(longestProbe, performance.now() - sent);
        setTimeout(probe, 20);
      };
      window.teskSplashComplete().then(next, next);
    }
    probe();
    let resolvedNull = 0, other = 0;
    const calls = [];
    for (let i = 0; i < count; i++) {
      calls.push(window.teskOpenExternal("https://flood.example/" + i).then(
        function (v) { if (v === null) resolvedNull++; else other++; },
        function () { other++; }));
    }
    send({ type: "flood-sent", count: count, ms: Math.round(performance.now() - started) });
    Promise.all(calls).then(function () {
      send({ type: "flood-done", count: count, resolvedNull: resolvedNull, other: other,
             ms: Math.round(performance.now() - started) });
      setTimeout(function () { probing = false; }, 500);
    });
  }

  // Deterministic price series, so screenshots are the same from run to run.
  function drawCharts() {
    document.querySelectorAll("svg.chart").forEach(function (svg, n) {
      let seed = 7 + n * 13;
      const rand = function () { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
      const w = 1000, h = 300, count = 96;
      let price = 150, lo = Infinity, hi = -Infinity;
      const bars = [];
      for (let i = 0; i < count; i++) {
        const open = price;
        price = Math.max(20, price + (rand() - 0.48) * 6);
        const high = Math.max(open, price) + rand() * 3, low = Math.min(open, price) - rand() * 3;
        bars.push([open, high, low, price]);
        lo = Math.min(lo, low); hi = Math.max(hi, high);
      }
      const y = function (v) { return h - 12 - (v - lo) / (hi - lo) * (h - 24); };
      const step = w / count;
      let out = "";
      for (let g = 1; g < 5; g++) out += '<line x1="0" x2="' + w + '" y1="' + (h * g / 5) + '" y2="' + (h * g / 5) + '" stroke="#1a2028"/>';
      bars.forEach(function (b, i) {
        const x = i * step + step / 2, rising = b[3] >= b[0], colour = rising ? "#2ebd85" : "#f6465d";
        out += '<line x1="' + x + '" x2="' + x + '" y1="' + y(b[1]) + '" y2="' + y(b[2]) + '" stroke="' + colour + '"/>';
        const top = y(Math.max(b[0], b[3])), bottom = y(Math.min(b[0], b[3]));
        out += '<rect x="' + (x - step * 0.35) + '" width="' + (step * 0.7) + '" y="' + top + '" height="' + Math.max(1, bottom - top) + '" fill="' + colour + '"/>';
      });
      svg.setAttribute("viewBox", "0 0 " + w + " " + h);
      svg.setAttribute("preserveAspectRatio", "none");
      svg.innerHTML = out;
    });
  }

  document.querySelectorAll(".tabs a").forEach(function (a) {
    if (a.dataset.tab === STANDIN_PAGE) a.classList.add("active");
  });
  drawCharts();

  // The desktop init script defers part of its work to DOMContentLoaded, so
  // the page reads what the shell gave it from its load event on.
  window.addEventListener("load", function () {
    const facts = shellFacts();
    showFacts(facts);
    send(facts);
    if (STANDIN_BRIDGE_CALLS.length) runBridgeCalls(STANDIN_BRIDGE_CALLS);
    if (STANDIN_FLOOD > 0) runFlood(STANDIN_FLOOD);
  });
  // A step back or forward may restore the document from the back/forward
  // cache without a request or a load event; this record shows it.
  window.addEventListener("pageshow", function (e) {
    send({ type: "show", persisted: e.persisted, viewport: [innerWidth, innerHeight] });
    // A document restored after a step away and back makes its calls again.
    if (e.persisted && STANDIN_BRIDGE_CALLS.some(function (c) { return c && c.visit !== undefined; })) {
      runBridgeCalls(STANDIN_BRIDGE_CALLS);
    }
  });
})();
