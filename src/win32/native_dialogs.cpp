#include "win32/native_dialogs.h"

#include <optional>
#include <string>

#include "win32/system_functions.h"
#include "win32/wide_text.h"

namespace larkspan {
namespace {

bool askYesNo(HWND owner, std::string_view caption, std::string_view message, UINT style) {
  const std::optional<std::wstring> wideCaption = toUtf16(caption);
  const std::optional<std::wstring> wideMessage = toUtf16(message);
  const int answer = DynMessageBoxW(owner, wideMessage ? wideMessage->c_str() : nullptr,
                                           wideCaption ? wideCaption->c_str() : nullptr, style);
  return answer == IDYES;
}

}  // namespace

bool showConfirmDialog(HWND owner, std::string_view caption, std::string_view message) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONINFORMATION);
}

bool showWarningConfirmDialog(HWND owner, std::string_view caption, std::string_view message) {
  return askYesNo(owner, caption, message, MB_YESNO | MB_ICONWARNING);
}

void openExternalURL(std::string_view url) {
  if (url.empty()) {
    return;
  }
  const std::optional<std::wstring> file = toUtf16(url);
  if (!file) {
    return;
  }
  DynShellExecuteW(nullptr, L"open", file->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace larkspan
