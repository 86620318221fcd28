#pragma once

// Recording stand-ins for the window and the desktop, shared by the launch layer's
// tests; test builds only, beside the tests, so that no program links them.
// Every call lands in one journal, so a test can read the order across both.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "base/memory_event_log.h"
#include "ports/desktop.h"
#include "webview/webview_window.h"

namespace larkspan::testing {

class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t count(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) n += e == entry;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeWindow : public WebViewWindow {
 public:
  explicit FakeWindow(Journal& journal) : journal_(journal) {}

  NativeHandle nativeHandle() override {
    journal_.add("nativeHandle");
    return kHandle;
  }
  void setSize(int width, int height, SizeHint hint) override {
    journal_.add("setSize " + std::to_string(width) + "x" + std::to_string(height) +
                 (hint == SizeHint::none      ? " none"
                  : hint == SizeHint::minimum ? " minimum"
                                              : " other"));
  }
  std::string bindFunction(const std::string& name, HostFunction function) override {
    journal_.add("bindFunction " + name + "/" + std::to_string(function.textParameters));
    if (!bindError.empty()) return bindError;
    functions[name] = std::move(function);
    return {};
  }
  void addDocumentScript(const std::string& script) override {
    journal_.add("addDocumentScript");
    documentScripts.push_back(script);
  }
  void loadHtml(const std::string& html) override {
    journal_.add("loadHtml");
    loadedHtml = html;
  }
  void navigate(const std::string& url) override { journal_.add("navigate " + url); }
  void executeScript(const std::string& script) override { journal_.add("executeScript " + script); }
  // Not journalled: the launch's order tests read the window's visible steps.
  void setDelegate(std::shared_ptr<WindowDelegate> given) override { delegate = std::move(given); }
  void showErrorPage(const std::string& html, const std::string& failedUrl) override {
    journal_.add("showErrorPage " + failedUrl);
    errorPage = html;
  }
  void reloadPage() override { journal_.add("reloadPage"); }
  void postToUiThread(Task task) override {
    journal_.add("postToUiThread");
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void runMessageLoop() override {
    journal_.add("runMessageLoop");
    if (duringLoop) duringLoop();
  }
  void closeWindow() override { journal_.add("closeWindow"); }
  void restorePlacement() override { journal_.add("restorePlacement"); }
  void bringToFront() override { journal_.add("bringToFront"); }

  // Runs the queued tasks as the UI thread would, in order.
  void runTasks() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // The shell's objects hold the window and the window holds their functions and
  // tasks, on purpose: nothing is released before the process ends. A test breaks
  // the cycle when it is done.
  void dropReferences() {
    functions.clear();
    duringLoop = nullptr;
    delegate.reset();
    std::lock_guard lock(mutex_);
    tasks_.clear();
  }
  std::size_t queuedTasks() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  static constexpr NativeHandle kHandle = 0x1234;
  std::map<std::string, HostFunction> functions;
  std::vector<std::string> documentScripts;
  std::string loadedHtml;
  std::string errorPage;
  std::shared_ptr<WindowDelegate> delegate;
  std::string bindError;  // what bindFunction answers; empty: bound
  Task duringLoop;

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(Journal& journal) : journal_(journal) {}

  bool isBrowserEngineInstalled() override {
    journal_.add("isBrowserEngineInstalled");
    return runtimeInstalled;
  }
  void setDefaultBrowserBackground() override { journal_.add("setDefaultBrowserBackground"); }
  std::string resolveDataPath() override {
    journal_.add("resolveDataPath");
    return dataPath;
  }
  void applyDarkTitleBar(NativeHandle window) override { journal_.add("applyDarkTitleBar " + std::to_string(window)); }
  void applyDarkWindowBackground(NativeHandle window) override {
    journal_.add("applyDarkWindowBackground " + std::to_string(window));
  }
  bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    journal_.add("showConfirmDialog " + std::to_string(owner) + " " + caption + " " + message);
    return answer;
  }
  bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message) override {
    journal_.add("showWarningConfirmDialog " + std::to_string(owner) + " " + caption + " " + message);
    return answer;
  }
  void openExternalURL(const std::string& url) override { journal_.add("openExternalURL " + url); }
  void openExternalURLInBackground(const std::string& url) override {
    journal_.add("openExternalURLInBackground " + url);
  }
  std::string resolveDownloadFolder() override {
    journal_.add("resolveDownloadFolder");
    return downloadFolder;
  }
  void openFolder(const std::string& folder) override { journal_.add("openFolder " + folder); }
  // Not journalled: the log's start line reads them, and the order tests read the steps.
  std::string describeSystem() override { return "TestOS 1.2"; }
  std::string describeBrowserEngine() override { return "TestEngine 3.4 in /engine"; }

  bool runtimeInstalled = true;
  bool answer = true;
  std::string dataPath = "/profile";
  std::string downloadFolder = "/home/user/Downloads";

 private:
  Journal& journal_;
};

}  // namespace larkspan::testing
