// Runs the assembled splash page's script in Node against a stand-in window, document and
// clock, and checks when it calls the host and what it leaves alone.
//
// node splash_script_test.js path/to/assembled/splash.html
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const page = fs.readFileSync(process.argv[2], 'utf8');
const script = page.slice(page.indexOf('<script>') + '<script>'.length, page.lastIndexOf('</script>'));
const preconnect = /<link rel="preconnect" href="([^"]*)">/.exec(page)[1];

// A stand-in for the browser: timers run only when the test advances the clock.
function runSplash(options = {}) {
  const env = {
    hostCalls: 0,
    fetches: [],
    timers: new Map(),
    listeners: {},
    now: 0,
  };
  let nextTimer = 1;
  const window = {
    setTimeout(fn, ms) {
      const id = nextTimer++;
      env.timers.set(id, { fn, at: env.now + ms, ms });
      return id;
    },
    clearTimeout(id) {
      env.timers.delete(id);
    },
    document: {
      addEventListener(type, fn) {
        (env.listeners[type] ||= []).push(fn);
      },
      querySelector(selector) {
        if (selector !== 'link[rel="preconnect"]') return null;
        return { getAttribute: (name) => (name === 'href' ? preconnect : null) };
      },
    },
  };
  window.window = window;
  if (options.host !== false) {
    window.teskSplashComplete = () => {
      env.hostCalls++;
      return options.hostResult ? options.hostResult() : Promise.resolve(null);
    };
  }
  if (options.fetch !== undefined) {
    if (options.fetch !== null) window.fetch = options.fetch(env);
  } else {
    window.fetch = (url, init) => {
      env.fetches.push({ url, init });
      return Promise.resolve({});
    };
  }
  if (options.matchMedia !== undefined) window.matchMedia = options.matchMedia;
  vm.runInNewContext(script, window);

  env.advance = (ms) => {
    env.now += ms;
    for (const [id, timer] of [...env.timers]) {
      if (timer.at <= env.now) {
        env.timers.delete(id);
        timer.fn();
      }
    }
  };
  env.dispatch = (type, event = {}) => {
    for (const fn of env.listeners[type] || []) fn(event);
  };
  env.defineHostLater = () => {
    window.teskSplashComplete = () => {
      env.hostCalls++;
      return Promise.resolve(null);
    };
  };
  return env;
}

const reduced = (query) => ({ matches: query === '(prefers-reduced-motion: reduce)' });
const noPreference = () => ({ matches: false });

const cases = [];
function test(name, fn) {
  cases.push({ name, fn });
}

test('plays for 2220 ms, then calls the host once and never again', () => {
  const env = runSplash({ matchMedia: noPreference });
  assert.deepEqual([...env.timers.values()].map((t) => t.ms), [2220]);
  env.advance(2219);
  assert.equal(env.hostCalls, 0);
  env.advance(1);
  assert.equal(env.hostCalls, 1);
  env.dispatch('click');
  env.dispatch('keydown', { key: 'Enter' });
  assert.equal(env.hostCalls, 1);
});

test('warms up the origin once with a no-cors request to /api/health', () => {
  const env = runSplash({ matchMedia: noPreference });
  assert.equal(env.fetches.length, 1);
  assert.equal(env.fetches[0].url, '__TESK_ORIGIN__/api/health');
  assert.equal(env.fetches[0].init.mode, 'no-cors');
});

test('a click finishes at once and cancels the timer', () => {
  const env = runSplash({ matchMedia: noPreference });
  env.advance(500);
  env.dispatch('click');
  assert.equal(env.hostCalls, 1);
  assert.equal(env.timers.size, 0);
  env.advance(5000);
  assert.equal(env.hostCalls, 1);
});

test('Escape, Enter and the space bar finish at once; other keys do nothing', () => {
  for (const key of ['Escape', 'Enter', ' ']) {
    const env = runSplash({ matchMedia: noPreference });
    env.dispatch('keydown', { key });
    assert.equal(env.hostCalls, 1, JSON.stringify(key));
    assert.equal(env.timers.size, 0, JSON.stringify(key));
  }
  for (const key of ['a', 'Tab', 'Spacebar', 'Esc', 'escape', '2', 'Control', '']) {
    const env = runSplash({ matchMedia: noPreference });
    env.dispatch('keydown', { key });
    assert.equal(env.hostCalls, 0, JSON.stringify(key));
    assert.equal(env.timers.size, 1, JSON.stringify(key));
  }
});

test('with reduced motion preferred it finishes at once: no timer, no listeners', () => {
  const env = runSplash({ matchMedia: reduced });
  assert.equal(env.hostCalls, 1);
  assert.equal(env.timers.size, 0);
  assert.deepEqual(env.listeners, {});
  assert.equal(env.fetches.length, 1, 'the warm-up comes first');
});

test('without media queries it plays as without the preference', () => {
  for (const matchMedia of [undefined, 'not a function', () => null]) {
    const env = runSplash(matchMedia === undefined ? {} : { matchMedia });
    assert.equal(env.hostCalls, 0);
    assert.equal(env.timers.size, 1);
    env.advance(2220);
    assert.equal(env.hostCalls, 1);
  }
});

test('a warm-up that throws, rejects or cannot be made changes nothing', async () => {
  const failures = {
    throws: () => () => { throw new TypeError('Failed to fetch'); },
    rejects: () => () => Promise.reject(new TypeError('Failed to fetch')),
    missing: null,
    'returns no promise': () => () => undefined,
  };
  for (const [name, fetch] of Object.entries(failures)) {
    const env = runSplash({ matchMedia: noPreference, fetch });
    assert.equal(env.timers.size, 1, name);
    env.dispatch('click');
    assert.equal(env.hostCalls, 1, name);
  }
});

test('a page without the host function finishes quietly; a later one is still found', () => {
  const env = runSplash({ matchMedia: noPreference, host: false });
  env.defineHostLater();
  env.advance(2220);
  assert.equal(env.hostCalls, 1);

  const alone = runSplash({ matchMedia: reduced, host: false });
  assert.equal(alone.hostCalls, 0);
});

test("the host's promise is ignored, also when it rejects", () => {
  const env = runSplash({ matchMedia: noPreference, hostResult: () => Promise.reject(new Error('gone')) });
  env.dispatch('click');
  assert.equal(env.hostCalls, 1);
});

async function main() {
  const unhandled = [];
  process.on('unhandledRejection', (reason) => unhandled.push(reason));
  let failed = 0;
  for (const { name, fn } of cases) {
    try {
      await fn();
      // Let rejected promises surface before the next case.
      await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(unhandled.splice(0), [], 'no rejection may go unhandled');
      console.log('ok   ' + name);
    } catch (error) {
      failed++;
      console.log('FAIL ' + name + '\n     ' + String(error.stack || error).split('\n').join('\n     '));
    }
  }
  console.log(`${cases.length - failed} of ${cases.length} passed`);
  process.exitCode = failed ? 1 : 0;
}

main();
