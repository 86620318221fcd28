#include "base/windows_path.h"

#include <string_view>
#include <vector>

namespace larkspan {
namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits off the part that ".." never climbs above: "C:\", "C:", "\\server\share",
// "\\?\X" or "\". Returns its length in `path` and writes its cleaned form.
std::size_t splitRoot(const std::string& path, std::string& root, bool& rooted) {
  rooted = false;
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    root = path.substr(0, 2);
    if (path.size() > 2 && path[2] == '\\') {
      root += '\\';
      rooted = true;
      return 3;
    }
    return 2;
  }
  // UNC only where a server and a share both follow the leading pair, the server at
  // once; "." and ".." name neither. Anything else is a plain rooted path, its doubled
  // separators collapsed and its dots resolved like any other.
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\') {
    std::size_t pos = 2;
    std::string volume = "\\\\";
    bool named = true;
    for (int part = 0; part < 2 && named; ++part) {
      while (pos < path.size() && path[pos] == '\\') ++pos;
      const std::size_t end = path.find('\\', pos);
      const std::size_t stop = end == std::string::npos ? path.size() : end;
      const std::string_view name = std::string_view(path).substr(pos, stop - pos);
      named = !name.empty() && name != "." && name != "..";
      if (part == 1) volume += '\\';
      volume += name;
      pos = stop;
    }
    if (named) {
      root = volume + '\\';
      rooted = true;
      return pos;
    }
  }
  if (!path.empty() && path[0] == '\\') {
    root.assign(1, '\\');
    rooted = true;
    return 1;
  }
  root.clear();
  return 0;
}

}  // namespace

std::string cleanWindowsPath(std::string_view input) {
  std::string path(input);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  std::string root;
  bool rooted = false;
  const std::size_t rest = splitRoot(path, root, rooted);

  std::vector<std::string> parts;
  std::size_t pos = rest;
  while (pos <= path.size()) {
    std::size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path keeps the ".." it cannot resolve
      }
      continue;
    }
    parts.push_back(std::move(part));
  }

  // A relative path whose first part looks like a drive ("a\..\C:\x") must not turn
  // into a drive path: it keeps a leading ".".
  if (root.empty() && !parts.empty() && parts[0].size() >= 2 && isDriveLetter(parts[0][0]) && parts[0][1] == ':') {
    parts.insert(parts.begin(), ".");
  }
  std::string cleaned = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '\\';
    cleaned += parts[i];
  }
  if (cleaned.empty()) return ".";
  return cleaned;
}

std::string windowsDataPath(std::string_view localAppData, std::string_view appData, std::string_view tempFolder) {
  std::string_view base = localAppData;
  if (base.empty()) base = appData;
  if (base.empty()) base = tempFolder;
  std::string joined(base);
  for (char& c : joined) {
    if (c == '/') c = '\\';
  }
  // A base with two leading separators but no share of its own ("\\server") must not
  // take "Larkspan" for its share: its root is settled before the join.
  if (joined.starts_with("\\\\")) {
    std::string root;
    bool rooted = false;
    splitRoot(joined, root, rooted);
    if (!root.starts_with("\\\\")) joined = cleanWindowsPath(joined);
  }
  // The base's own trailing separators go too: a bare root ("\\" or "//") joined with
  // a doubled separator would read as a UNC share of the name "Larkspan".
  while (!joined.empty() && joined.back() == '\\') joined.pop_back();
  joined += "\\Larkspan\\WebView2";
  return cleanWindowsPath(joined);
}

}  // namespace larkspan
