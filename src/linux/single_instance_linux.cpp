#include "linux/single_instance_linux.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/instance_key.h"
#include "base/shell_identity.h"
#include "linux/user_texts.h"

namespace larkspan {

namespace {

constexpr const char* kApplicationId = "com.larkspan.Larkspan";
constexpr const char* kHandOverAction = "hand-over";
constexpr auto kAnswerWait = std::chrono::seconds(2);

std::string usualProfileFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* user = getpwuid(getuid())) home = user->pw_dir;
  }
  return std::string(home ? home : "") + "/.local/share/Larkspan";
}

// Registration asks the running copy for its actions and waits for the answer: a copy
// that hangs must not hold this start for longer than the wait.
bool registerWithin(GApplication* application, std::chrono::seconds wait, GError** error) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!answered.wait_for(lock, wait, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  const bool registered = g_application_register(application, cancellable, error);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  answered.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
  return registered;
}

}  // namespace

struct LinuxSingleInstance::State {
  GApplication* application = nullptr;
  EventLog* log = nullptr;
  std::function<void(const std::string&)> onSecondStart;
  std::vector<std::string> waiting;
  std::function<void()> onSessionEnd;
  bool sessionEnded = false;
  std::vector<guint> signalSources;

  static void handOver(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* self = static_cast<State*>(data);
    gsize length = 0;
    const gchar* bytes = parameter ? static_cast<const gchar*>(g_variant_get_fixed_array(parameter, &length, 1))
                                   : nullptr;
    // A bytestring ends in its NUL, which is not part of the link.
    std::string link = bytes ? std::string(bytes, length) : std::string();
    if (const std::size_t nul = link.find('\0'); nul != std::string::npos) link.resize(nul);
    if (self->onSecondStart) {
      self->onSecondStart(link);
    } else {
      self->waiting.push_back(std::move(link));
    }
  }

  static gboolean sessionSignal(gpointer data) {
    auto* self = static_cast<State*>(data);
    if (!self->sessionEnded) {
      self->sessionEnded = true;
      self->log->write(LogLevel::info, "start", "the session ends: the program closes as by the user's close");
      self->onSessionEnd();
    }
    return G_SOURCE_CONTINUE;
  }
};

std::string LinuxSingleInstance::applicationIdFor(const std::string& profileFolder) {
  if (profileFolder == usualProfileFolder()) return kApplicationId;
  return std::string(kApplicationId) + ".Profile_" + singleInstanceKey(profileFolder, false);
}

std::unique_ptr<LinuxSingleInstance> LinuxSingleInstance::start(
    const std::string& profileFolder, const std::string& link, EventLog& log, Start* outcome) {
  auto state = std::make_unique<State>();
  state->log = &log;
  *outcome = Start::first;
  const std::string id = applicationIdFor(profileFolder);
  // GApplication, not GtkApplication: the latter's start-up costs the program's start
  // some 30 ms, for menus and session hooks this program does not use.
  state->application = g_application_new(id.c_str(), static_cast<GApplicationFlags>(0));
  GSimpleAction* action = g_simple_action_new(kHandOverAction, G_VARIANT_TYPE_BYTESTRING);
  g_signal_connect(action, "activate", G_CALLBACK(State::handOver), state.get());
  g_action_map_add_action(G_ACTION_MAP(state->application), G_ACTION(action));
  g_object_unref(action);

  GApplication* application = state->application;
  GError* error = nullptr;
  if (!registerWithin(application, kAnswerWait, &error)) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    log.write(cancelled ? LogLevel::error : LogLevel::warning, "start",
              std::string(cancelled ? "the running copy did not answer within two seconds"
                                    : "the program's name on the session bus could not be registered: ") +
                  (cancelled ? "" : error->message) + (cancelled ? "" : "; this copy runs on its own"));
    g_clear_error(&error);
    if (cancelled) *outcome = Start::notAnswering;
    return std::unique_ptr<LinuxSingleInstance>(new LinuxSingleInstance(std::move(state)));
  }
  if (!g_application_get_is_remote(application)) {
    if (g_application_get_dbus_connection(application) == nullptr) {
      log.write(LogLevel::info, "start", "no session bus: this copy runs on its own");
    }
    return std::unique_ptr<LinuxSingleInstance>(new LinuxSingleInstance(std::move(state)));
  }
  g_action_group_activate_action(G_ACTION_GROUP(application), kHandOverAction, g_variant_new_bytestring(link.c_str()));
  if (GDBusConnection* bus = g_application_get_dbus_connection(application);
      bus && !g_dbus_connection_flush_sync(bus, nullptr, &error)) {
    log.write(LogLevel::error, "start", std::string("the hand-over to the running copy failed: ") + error->message);
    g_clear_error(&error);
  } else {
    log.write(LogLevel::info, "start",
              link.empty() ? "handed over to the running copy" : "handed over to the running copy with a link");
  }
  *outcome = Start::handedOver;
  return std::unique_ptr<LinuxSingleInstance>(new LinuxSingleInstance(std::move(state)));
}

LinuxSingleInstance::LinuxSingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

LinuxSingleInstance::~LinuxSingleInstance() {
  for (const guint source : state_->signalSources) g_source_remove(source);
  g_object_unref(state_->application);
}

void LinuxSingleInstance::receiveSecondStarts(std::function<void(const std::string& link)> handler) {
  state_->onSecondStart = std::move(handler);
  for (const std::string& link : std::exchange(state_->waiting, {})) state_->onSecondStart(link);
}

void LinuxSingleInstance::receiveSessionEnd(std::function<void()> handler) {
  state_->onSessionEnd = std::move(handler);
  // From here a logout's SIGTERM (and a terminal's hang-up or Ctrl+C) is a close; before,
  // the start-up prompts included, the system's default end stays.
  if (!state_->signalSources.empty()) return;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    state_->signalSources.push_back(g_unix_signal_add(signal, State::sessionSignal, state_.get()));
  }
}

void showNotAnsweringNotice() {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                             std::string(kNotAnsweringMessage).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kCaption).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace larkspan
