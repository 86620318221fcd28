(function () {
  'use strict';

  var finished = false;
  var timer = null;

  // The host is told at most once, whichever of the timer, a click or a key comes first.
  // Its promise carries nothing the page needs; a rejection is dropped, not reported.
  function finishSplash() {
    if (finished) {
      return;
    }
    finished = true;
    if (typeof window.teskSplashComplete === 'function') {
      var settled = window.teskSplashComplete();
      if (settled && typeof settled.catch === 'function') {
        settled.catch(function () {});
      }
    }
  }

  function finishNow() {
    window.clearTimeout(timer);
    finishSplash();
  }

  // Warm-up: reach the server once before the first real page asks it anything. The answer
  // is opaque and unread; a failure, thrown or rejected, changes nothing. The origin is the
  // preconnect link's, so that this script is the same text in every build: the page's
  // security policy allows it by its hash.
  try {
    var origin = document.querySelector('link[rel="preconnect"]').getAttribute('href');
    fetch(origin + '/api/health', { mode: 'no-cors' }).catch(function () {});
  } catch (ignored) {
    // no fetch, or a request that cannot be made: the splash plays all the same
  }

  // A page that cannot query media features plays the splash as without the preference.
  function prefersReducedMotion() {
    if (typeof window.matchMedia !== 'function') {
      return false;
    }
    var query = window.matchMedia('(prefers-reduced-motion: reduce)');
    return Boolean(query && query.matches);
  }

  if (prefersReducedMotion()) {
    finishSplash();
    return;
  }

  timer = window.setTimeout(finishSplash, 2220);

  document.addEventListener('click', finishNow);
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' || event.key === 'Enter' || event.key === ' ') {
      finishNow();
    }
  });
})();
