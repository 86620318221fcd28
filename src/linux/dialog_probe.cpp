// usage: larkspan_dialog_probe confirm|warning MESSAGE
// Shows the question box of that kind with the program's caption and prints "yes" or "no".

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "base/event_log.h"
#include "base/shell_identity.h"
#include "linux/native_dialogs.h"

int main(int argc, char** argv) {
  if (argc != 3 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: %s confirm|warning MESSAGE (with a display)\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::string caption(larkspan::kCaption);
  // The program's log is no part of what the keyboard tests look at.
  larkspan::EventLog& log = larkspan::discardingEventLog();
  const bool yes = kind == "warning" ? larkspan::desktop_linux::showWarningConfirmDialog(0, caption, argv[2], log)
                                     : larkspan::desktop_linux::showConfirmDialog(0, caption, argv[2], log);
  std::puts(yes ? "yes" : "no");
  return 0;
}
