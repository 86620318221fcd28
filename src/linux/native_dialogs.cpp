#include "linux/native_dialogs.h"

#include <gtk/gtk.h>

#include <string>

namespace larkspan::desktop_linux {
namespace {

bool askYesNo(NativeHandle owner, const std::string& caption, const std::string& message, GtkMessageType type,
              EventLog& log) {
  GtkWindow* parent = reinterpret_cast<GtkWindow*>(owner);
  // GTK takes C strings: a text with a NUL is left out, as the Windows boxes do.
  const bool messageOk = message.find('\0') == std::string::npos;
  if (!messageOk)
    log.write(LogLevel::error, "desktop", "a question box's message holds a NUL: the box is shown without it");
  gchar* text = g_utf8_make_valid(messageOk ? message.c_str() : "", -1);
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                             GTK_BUTTONS_YES_NO, "%s", text);
  g_free(text);
  // GTK 3 no longer draws the icon of a message type itself: put it beside the text.
  GtkWidget* icon = gtk_image_new_from_icon_name(type == GTK_MESSAGE_WARNING ? "dialog-warning" : "dialog-information",
                                                 GTK_ICON_SIZE_DIALOG);
  GtkWidget* textColumn = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  if (GtkWidget* row = gtk_widget_get_parent(textColumn); row && GTK_IS_BOX(row)) {
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), icon, 0);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_widget_show(icon);
  } else {
    gtk_widget_destroy(icon);
  }
  if (caption.find('\0') == std::string::npos) {
    gchar* title = g_utf8_make_valid(caption.c_str(), -1);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    g_free(title);
  } else {
    log.write(LogLevel::error, "desktop", "a question box's caption holds a NUL: the box is shown without it");
  }
  gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES)) {
    gtk_widget_grab_focus(yes);
  }
  // Escape and the window manager's close arrive as a delete event: they are no answer.
  gint response;
  do {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  } while (response == GTK_RESPONSE_DELETE_EVENT);
  gtk_widget_destroy(dialog);
  // A box taken away from under its loop (its owner gone, the display lost) ends with
  // neither answer.
  if (response != GTK_RESPONSE_YES && response != GTK_RESPONSE_NO) {
    log.write(LogLevel::warning, "desktop",
              "a question box ended without an answer (response " + std::to_string(response) + "): taken as No");
  }
  return response == GTK_RESPONSE_YES;
}

}  // namespace

bool showConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message, EventLog& log) {
  return askYesNo(owner, caption, message, GTK_MESSAGE_INFO, log);
}

bool showWarningConfirmDialog(NativeHandle owner, const std::string& caption, const std::string& message,
                              EventLog& log) {
  return askYesNo(owner, caption, message, GTK_MESSAGE_WARNING, log);
}

}  // namespace larkspan::desktop_linux
