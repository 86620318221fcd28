#include "linux/data_folder.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// mkdir -p with one mode for every folder it makes; existing folders stay as they are.
// False, with the folder that could not be made and why, when one fails.
bool makeFolders(const std::string& path, mode_t mode, std::string* failure) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
      *failure = prefix + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string resolveDataPath(EventLog& log) {
  std::string path = dataHome() + "/Larkspan";
  std::string failure;
  const bool made = makeFolders(path, 0700, &failure);
  if (!made) log.write(LogLevel::error, "desktop", "the profile folder cannot be made: " + failure);
  // At every start, not only the first: a profile made by an older version, restored
  // from a backup or opened up by hand holds the login too. Only a folder of the
  // user's own is changed, never through a link.
  struct stat folder {};
  if (lstat(path.c_str(), &folder) != 0) {
    if (made)
      log.write(LogLevel::error, "desktop",
                "the profile folder cannot be looked at: " + std::string(std::strerror(errno)));
  } else if (S_ISLNK(folder.st_mode)) {
    // The link's target keeps the mode it has; a target open to others is said.
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
      log.write(LogLevel::error, "desktop",
                "the profile folder is a link that leads nowhere: " + std::string(std::strerror(errno)));
    } else if (!S_ISDIR(target.st_mode)) {
      log.write(LogLevel::error, "desktop", "the profile folder is a link to something other than a folder");
    } else if ((target.st_mode & 07777) != 0700) {
      log.write(LogLevel::warning, "desktop",
                "the profile folder is a link to a folder of mode " + octal(target.st_mode) + ": left as it is");
    }
  } else if (!S_ISDIR(folder.st_mode)) {
    log.write(LogLevel::error, "desktop", "the profile folder's place holds something other than a folder");
  } else if ((folder.st_mode & 07777) != 0700) {
    if (folder.st_uid != geteuid()) {
      log.write(LogLevel::warning, "desktop",
                "the profile folder is another user's, of mode " + octal(folder.st_mode) + ": left as it is");
    } else if (chmod(path.c_str(), 0700) != 0) {
      log.write(LogLevel::error, "desktop",
                "the profile folder's mode " + octal(folder.st_mode) +
                    " could not be put back to 0700: " + std::strerror(errno));
    }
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
