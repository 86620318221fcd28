#pragma once

// Where a window saves what its page asks to download, and what it tells the user.
// Each engine names the file with base/download_name.h.

#include <functional>
#include <string>

namespace larkspan {

struct DownloadSettings {
  std::string folder;        // the user's download folder, made when missing
  std::string fallbackName;  // the file's name when the suggestion leaves nothing
  // The window's notice of a finished download (engines that show one of their own):
  // its text with the file's name in place of the %s, and its button, which opens
  // the folder.
  std::string savedFormat;
  std::string openFolderLabel;
  std::function<void(const std::string& folder)> openFolder;
};

}  // namespace larkspan
