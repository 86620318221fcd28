// The data folder's path cleaning, on any text the environment can hold. The input
// is LOCALAPPDATA, AppData and the temporary folder, separated by NUL bytes (which no
// environment value holds).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/windows_path.h"
#include "fuzz_check.h"

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isName(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// The prefix that ".." may never climb above, as the input writes it: a drive's root,
// a UNC path's "\\server", or the current drive's root; empty for a relative path (a
// bare drive "C:" is relative to that drive's current folder). Two separators make a
// UNC path only with a server and a share after them, neither "." nor "..": the
// cleaned path must not make one up.
std::string rootedPrefix(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && path[2] == '\\') return path.substr(0, 3);
  if (path.size() > 2 && path.starts_with("\\\\") && path[2] != '\\') {
    const std::size_t serverEnd = std::min(path.find('\\', 2), path.size());
    const std::size_t shareStart = std::min(path.find_first_not_of('\\', serverEnd), path.size());
    const std::size_t shareEnd = std::min(path.find('\\', shareStart), path.size());
    if (isName(std::string_view(path).substr(2, serverEnd - 2)) &&
        isName(std::string_view(path).substr(shareStart, shareEnd - shareStart))) {
      return path.substr(0, serverEnd) + '\\';
    }
  }
  if (path.starts_with("\\")) return "\\";
  return {};
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// `rootSource` is the text whose root the cleaned path must keep.
void checkClean(const std::string& rootSource, const std::string& cleaned) {
  FUZZ_CHECK(!cleaned.empty(), "a cleaned path is never empty");
  FUZZ_CHECK(cleaned.find('/') == std::string::npos, "a cleaned path has backslashes only");
  FUZZ_CHECK(larkspan::cleanWindowsPath(cleaned) == cleaned, "cleaning is idempotent");

  const std::string root = rootedPrefix(rootSource);
  FUZZ_CHECK(cleaned.starts_with(root), "a drive or UNC root is kept");
  if (root.empty()) return;
  // Past the root (for UNC: past the server and share), no "." or ".." is left, and
  // no separator is doubled.
  std::string_view rest = std::string_view(cleaned).substr(root.size());
  if (root.starts_with("\\\\")) {
    rest = std::string_view(cleaned).substr(2);
    for (int part = 0; part < 2 && !rest.empty(); ++part) {
      const std::size_t end = rest.find('\\');
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (rest.empty()) return;
  for (std::string_view part : components(rest)) {
    FUZZ_CHECK(part != "..", "a rooted path never climbs above its root");
    FUZZ_CHECK(part != "." && !part.empty(), "no . part and no doubled separator");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string fields[3];
  for (std::string& field : fields) {
    const std::size_t end = input.find('\0');
    field = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const std::string& localAppData = fields[0];
  const std::string& appData = fields[1];
  const std::string& temp = fields[2];

  for (const std::string& path : {localAppData, temp}) {
    const std::string cleaned = larkspan::cleanWindowsPath(path);
    checkClean(path, cleaned);
    if (rootedPrefix(path).empty()) {
      FUZZ_CHECK(rootedPrefix(cleaned).empty(), "a relative path never becomes a rooted one");
    }
  }

  const std::string folder = larkspan::windowsDataPath(localAppData, appData, temp);
  const std::string& base = !localAppData.empty() ? localAppData : !appData.empty() ? appData : temp;
  // No base at all leaves "\Larkspan\WebView2", on the current drive's root.
  checkClean(base.empty() ? std::string("\\") : base, folder);
  // Under a folder, or relative to the current folder of the process or of a drive.
  constexpr std::string_view kProfile = "Larkspan\\WebView2";
  FUZZ_CHECK(folder.ends_with(kProfile), "the profile always lives in Larkspan\\WebView2");
  const std::string_view parent = std::string_view(folder).substr(0, folder.size() - kProfile.size());
  FUZZ_CHECK(parent.empty() || parent.ends_with('\\') ||
                 (parent.size() == 2 && isLetter(parent[0]) && parent[1] == ':'),
             "Larkspan is a whole folder name");
  return 0;
}
