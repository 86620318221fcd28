#include "linux/data_folder.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace larkspan::desktop_linux {
namespace {

std::string dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* user = getpwuid(getuid())) home = user->pw_dir;
  }
  return std::string(home ? home : "") + "/.local/share";
}

// mkdir -p with one mode for every folder it makes; existing folders stay as they are.
void makeFolders(const std::string& path, mode_t mode) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string resolveDataPath() {
  std::string path = dataHome() + "/Larkspan";
  makeFolders(path, 0700);
  // At every start, not only the first: a profile made by an older version, restored
  // from a backup or opened up by hand holds the login too. Only a folder of the
  // user's own is changed, never through a link.
  struct stat folder {};
  if (lstat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() &&
      (folder.st_mode & 07777) != 0700) {
    chmod(path.c_str(), 0700);
  }
  return path;
}

std::string resolveDownloadFolder() {
  // GLib answers the user's own folder, or the home folder itself when user-dirs.dirs
  // names none: downloads never land loose in the home folder.
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string home = g_get_home_dir();
  if (xdg != nullptr && *xdg == '/' && home != xdg) return xdg;
  return home + "/Downloads";
}

}  // namespace larkspan::desktop_linux
