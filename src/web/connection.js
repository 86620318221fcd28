// The connection page: its texts and its retry come from the program as one JSON data
// block, so that this script is the same text whatever they say: the page's security
// policy allows it by its hash. The program retries by itself when the countdown ends;
// Enter and the button retry now (F5 and Ctrl+R reload through the desktop init script,
// which is the same retry).
(function () {
  var byId = function (id) { return document.getElementById(id); };
  var content = JSON.parse(byId("connection-content").textContent);
  byId("heading").textContent = content.heading;
  byId("reason").textContent = content.reason;
  var button = byId("retry");
  button.textContent = content.retryNow;

  var retried = false;
  var retry = function () {
    if (retried) return;
    retried = true;
    window.location.replace(content.url);
  };
  button.addEventListener("click", retry);
  window.addEventListener("keydown", function (event) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    retry();
  });

  var countdown = byId("countdown");
  var left = content.seconds;
  var show = function () {
    countdown.textContent = left > 0 ? content.countdown.replace("%d", String(left)) : "";
  };
  show();
  if (left > 0) {
    var timer = window.setInterval(function () {
      left -= 1;
      if (left <= 0) window.clearInterval(timer);
      show();
    }, 1000);
  }
  button.focus();
})();
