#include "linux/single_instance_linux.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/instance_key.h"
#include "base/shell_identity.h"
#include "linux/profile_lock.h"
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

// Where a GApplication of this id exports its actions, so that copies of this program
// and of its GApplication-based versions reach each other: the id with its dots as
// slashes and its dashes as underscores.
std::string objectPathFor(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// A later start's request to the running copy: org.gtk.Actions.Activate of "hand-over"
// with the link as a bytestring and no platform data, as a GApplication's remote
// activation sends it. It runs on a main context of its own, so nothing else of the
// program runs meanwhile, and everything it waits for ends by the deadline.
class HandOver {
 public:
  enum class Outcome {
    handedOver,
    noRunningCopy,  // asked without waiting: nobody owns the name
    copyTimedOut,   // the name got no owner, or its owner no answer, in time
    busTimedOut,    // the session bus itself did not answer in time
    noBus,          // no session bus to ask
    refused,        // the owner answered with an error
  };
  struct Result {
    Outcome outcome;
    std::string detail;              // the bus's error text, when there is one
    GDBusConnection* bus = nullptr;  // the bus asked, a reference of the caller's
  };

  // waitForName: the name may get its owner later (the running copy still starting);
  // otherwise a name without an owner means no copy runs.
  static Result run(const std::string& id, const std::string& link, bool waitForName) {
    auto* call = new HandOver(id, link, waitForName);
    g_main_context_push_thread_default(call->context_);
    GSource* deadline = g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(kAnswerWait).count()));
    g_source_set_callback(deadline, timedOut, call, nullptr);
    g_source_attach(deadline, call->context_);
    g_bus_get(G_BUS_TYPE_SESSION, call->cancellable_, busReady, call);
    g_main_loop_run(call->loop_);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_cancellable_cancel(call->cancellable_);
    // A cancelled call answers at once; the watch's last traffic is taken if it is there.
    while (call->calling_) g_main_context_iteration(call->context_, TRUE);
    if (call->watch_ != 0) g_bus_unwatch_name(call->watch_);
    while (g_main_context_iteration(call->context_, FALSE)) {
    }
    g_main_context_pop_thread_default(call->context_);
    Result result{call->outcome_, std::move(call->detail_), std::exchange(call->bus_, nullptr)};
    // A connection still being made is left to finish on its thread; its answer goes to
    // this context, which nobody runs any more, so the call stays for it.
    if (!call->connecting_) delete call;
    return result;
  }

 private:
  HandOver(const std::string& id, const std::string& link, bool waitForName)
      : id_(id),
        link_(link),
        waitForName_(waitForName),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        cancellable_(g_cancellable_new()) {}
  ~HandOver() {
    if (bus_) g_object_unref(bus_);
    g_object_unref(cancellable_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void finish(Outcome outcome, std::string detail = {}) {
    if (done_) return;
    done_ = true;
    outcome_ = outcome;
    detail_ = std::move(detail);
    g_main_loop_quit(loop_);
  }

  static gboolean timedOut(gpointer data) {
    auto* self = static_cast<HandOver*>(data);
    self->finish(self->connecting_ ? Outcome::busTimedOut : Outcome::copyTimedOut);
    return G_SOURCE_REMOVE;
  }

  static void busReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<HandOver*>(data);
    self->connecting_ = false;
    GError* error = nullptr;
    self->bus_ = g_bus_get_finish(result, &error);
    if (self->bus_ == nullptr) {
      self->finish(Outcome::noBus, error->message);
      g_error_free(error);
      return;
    }
    if (self->done_) return;
    if (self->waitForName_) {
      self->watch_ = g_bus_watch_name_on_connection(self->bus_, self->id_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    nameAppeared, nullptr, self, nullptr);
    } else {
      self->activate(self->id_.c_str());
    }
  }

  static void nameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<HandOver*>(data);
    if (!self->done_ && !self->calling_) self->activate(owner);
  }

  void activate(const char* destination) {
    GVariantBuilder parameters;
    g_variant_builder_init(&parameters, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameters, "v", g_variant_new_bytestring(link_.c_str()));
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    calling_ = true;
    g_dbus_connection_call(bus_, destination, objectPathFor(id_).c_str(), "org.gtk.Actions", "Activate",
                           g_variant_new("(sava{sv})", kHandOverAction, &parameters, &platformData),
                           G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<int>(std::chrono::milliseconds(kAnswerWait).count()), cancellable_, answered,
                           this);
  }

  static void answered(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<HandOver*>(data);
    self->calling_ = false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      self->finish(Outcome::handedOver);
      return;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      self->finish(Outcome::copyTimedOut);
    } else if (!self->waitForName_ && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
      self->finish(Outcome::noRunningCopy);
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_dbus_error_strip_remote_error(error);
      self->finish(Outcome::refused, error->message);
    }
    g_error_free(error);
  }

  std::string id_;
  std::string link_;
  bool waitForName_;
  GMainContext* context_;
  GMainLoop* loop_;
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  bool connecting_ = true;
  bool calling_ = false;
  bool done_ = false;
  Outcome outcome_ = Outcome::copyTimedOut;
  std::string detail_;
};

}  // namespace

struct LinuxSingleInstance::State {
  EventLog* log = nullptr;
  std::string id;
  std::optional<ProfileLock> lock;
  GSimpleActionGroup* actions = nullptr;
  guint connectSource = 0;  // the connection waits for the main loop's first turn
  GCancellable* connecting = nullptr;
  GDBusConnection* bus = nullptr;
  guint exported = 0;
  guint owner = 0;
  bool nameOwned = false;
  std::function<void(const std::string&)> onSecondStart;
  std::vector<std::string> waiting;
  std::function<void()> onSessionEnd;
  bool sessionEnded = false;
  std::vector<guint> signalSources;

  State(EventLog& eventLog, std::string applicationId) : log(&eventLog), id(std::move(applicationId)) {
    actions = g_simple_action_group_new();
    GSimpleAction* action = g_simple_action_new(kHandOverAction, G_VARIANT_TYPE_BYTESTRING);
    g_signal_connect(action, "activate", G_CALLBACK(handOver), this);
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    g_object_unref(action);
  }
  ~State() {
    if (connectSource != 0) g_source_remove(connectSource);
    // A connection still being made answers with "cancelled" and leaves this state alone.
    if (connecting != nullptr) {
      g_cancellable_cancel(connecting);
      g_object_unref(connecting);
    }
    if (owner != 0) g_bus_unown_name(owner);
    if (exported != 0) g_dbus_connection_unexport_action_group(bus, exported);
    if (bus != nullptr) g_object_unref(bus);
    // The exporter may still hold the group for a call in flight: its action no longer
    // reaches this state.
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions), kHandOverAction)) {
      g_signal_handlers_disconnect_by_data(action, this);
    }
    g_object_unref(actions);
    for (const guint source : signalSources) g_source_remove(source);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Connects in the background once the main loop turns, when the window and its
  // splash are under way: the connection's two threads and its handshake are not the
  // window's to wait for. A later start meanwhile finds the profile locked and waits
  // for the name (up to two seconds). The answer comes on the UI thread's loop.
  void ownNameOnceConnected() {
    connectSource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<State*>(data);
          self->connectSource = 0;
          self->connecting = g_cancellable_new();
          g_bus_get(G_BUS_TYPE_SESSION, self->connecting, connected, self);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      // The state is gone.
      g_error_free(error);
      return;
    }
    auto* self = static_cast<State*>(data);
    g_clear_object(&self->connecting);
    if (connection == nullptr) {
      self->log->write(LogLevel::info, "start", "no session bus: this copy runs on its own");
      g_error_free(error);
      return;
    }
    self->ownName(connection);
  }

  // The actions are exported before the name is asked for: a later start that sees the
  // name's owner finds them there.
  void ownName(GDBusConnection* connection) {
    bus = connection;
    // The bus going away is no reason for a trading program to end.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GError* error = nullptr;
    exported = g_dbus_connection_export_action_group(bus, objectPathFor(id).c_str(), G_ACTION_GROUP(actions), &error);
    if (exported == 0) {
      log->write(LogLevel::warning, "start",
                 std::string("the program's name on the session bus could not be registered: ") + error->message +
                     "; this copy runs on its own");
      g_error_free(error);
      return;
    }
    owner = g_bus_own_name_on_connection(bus, id.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nameAcquired, nameLost, this,
                                         nullptr);
  }

  static void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<State*>(data)->nameOwned = true;
  }

  static void nameLost(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (self->nameOwned) {
      self->nameOwned = false;
      self->log->write(LogLevel::warning, "start",
                       "the program's name on the session bus was lost: later starts cannot hand over to this copy");
    } else {
      self->log->write(LogLevel::warning, "start",
                       std::string("the program's name on the session bus could not be registered: ") +
                           (connection == nullptr ? "the connection is closed" : "another program holds it") +
                           "; this copy runs on its own");
    }
  }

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

namespace {

// What a start that could not be the first makes of the hand-over's outcome.
LinuxSingleInstance::Start reportHandOver(const HandOver::Result& result, const std::string& link, EventLog& log) {
  using Outcome = HandOver::Outcome;
  switch (result.outcome) {
    case Outcome::handedOver:
      log.write(LogLevel::info, "start",
                link.empty() ? "handed over to the running copy" : "handed over to the running copy with a link");
      return LinuxSingleInstance::Start::handedOver;
    case Outcome::copyTimedOut:
      log.write(LogLevel::error, "start", "the running copy did not answer within two seconds");
      break;
    case Outcome::busTimedOut:
      log.write(LogLevel::error, "start",
                "the session bus did not answer within two seconds: the running copy "
                "cannot be reached, and this copy does not open its profile");
      break;
    case Outcome::noBus:
      log.write(LogLevel::error, "start",
                "no session bus: the running copy cannot be reached, and this copy does not open its profile (" +
                    result.detail + ")");
      break;
    case Outcome::refused:
      log.write(LogLevel::error, "start", "the hand-over to the running copy failed: " + result.detail);
      break;
    case Outcome::noRunningCopy:
      break;
  }
  return LinuxSingleInstance::Start::notAnswering;
}

}  // namespace

std::unique_ptr<LinuxSingleInstance> LinuxSingleInstance::start(
    const std::string& profileFolder, const std::string& link, EventLog& log, Start* outcome) {
  auto state = std::make_unique<State>(log, applicationIdFor(profileFolder));
  *outcome = Start::first;
  ProfileLock lock = ProfileLock::take(profileFolder);
  switch (lock.state()) {
    case ProfileLock::State::taken:
      state->lock = std::move(lock);
      state->ownNameOnceConnected();
      break;
    case ProfileLock::State::heldByAnother: {
      HandOver::Result result = HandOver::run(state->id, link, true);
      if (result.bus != nullptr) g_object_unref(result.bus);
      *outcome = reportHandOver(result, link, log);
      break;
    }
    case ProfileLock::State::failed: {
      // Without the lock only the bus can tell whether a copy runs; a copy that is still
      // starting, before its name is there, cannot be told from none.
      log.write(LogLevel::warning, "start",
                "the profile's lock cannot be taken (" + lock.failure() +
                    "): the session bus is asked for a running copy");
      HandOver::Result result = HandOver::run(state->id, link, false);
      if (result.outcome == HandOver::Outcome::noRunningCopy) {
        state->ownName(std::exchange(result.bus, nullptr));
      } else if (result.outcome == HandOver::Outcome::noBus) {
        log.write(LogLevel::info, "start", "no session bus: this copy runs on its own");
      } else if (result.outcome == HandOver::Outcome::busTimedOut) {
        log.write(LogLevel::warning, "start",
                  "the session bus did not answer within two seconds: this copy runs on its own");
      } else {
        *outcome = reportHandOver(result, link, log);
      }
      if (result.bus != nullptr) g_object_unref(result.bus);
      break;
    }
  }
  return std::unique_ptr<LinuxSingleInstance>(new LinuxSingleInstance(std::move(state)));
}

LinuxSingleInstance::LinuxSingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

LinuxSingleInstance::~LinuxSingleInstance() = default;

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
