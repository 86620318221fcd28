// Calls the Windows integration's functions one at a time for the Wine tests, and
// reads back what a test cannot see from Linux (a message box's texts, a window's
// class brush). Each command prints one JSON object on standard output; where a function
// takes the program's log, its "log" holds the lines the function wrote.
//
//   utf16 HEX...               toUtf16 of each text's bytes, one line each
//   utf8 HEX...                toUtf8 of each text's UTF-16 code units (4 hex digits each)
//   registry ROOT HEX...       registryKeyExists for each (root, path) pair; ROOT HKLM or HKCU
//   installed                  isWebView2Installed
//   background-colour          setBrowserBackgroundColour, the variable before and after
//   data-path [NAME=VALUE]...  resolveDataPath, after setting (or, with no value, removing) variables
//   dark                       applyDarkTitleBar and applyDarkWindowBackground on a new window
//   dark-null                  both with a null handle
//   outer-size                 the bound DPI functions on a new window, and the unscaled outer size
//   ask info|warning CAPTION MESSAGE   a question box; HEX texts, "-" for none given
//   open HEX                   openExternalURL
//   open-in-background MS HEX...  BackgroundLinkOpener.open for each, then MS ms before the end;
//                              reports how long the calls took on the calling thread
//   open-folder-in-background MS HEX  BackgroundLinkOpener.openFolder, then MS ms before the end
//   find-box                   the open box captioned "Larkspan": its message, buttons, icon
//   http URL SECONDS [NAME:VALUE]...  one exchange through the WinHTTP client
//   single-instance HEX HEX    Win32SingleInstance::start for the data folder and link:
//                              its outcome and the mutex's name
//   end-session WPARAM LPARAM  the system's questions at a session's end, to the program's
//                              main window: WM_QUERYENDSESSION with LPARAM, its answer, then
//                              WM_ENDSESSION with WPARAM and LPARAM (numbers, 0x for hex)

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_event_log.h"
#include "win32/dark_styling.h"
#include "win32/data_folder.h"
#include "win32/native_dialogs.h"
#include "win32/runtime_check.h"
#include "win32/single_instance_win32.h"
#include "win32/system_functions.h"
#include "win32/wide_text.h"
#include "win32/winhttp_http_client.h"

namespace {

using larkspan::toUtf16;
using larkspan::toUtf8;

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

void print(const std::string& json) {
  const std::string line = json + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string jsonBool(bool value) { return value ? "true" : "false"; }

// What a function wrote to its log, as a JSON array of lines.
std::string jsonLines(const larkspan::MemoryEventLog& log) {
  std::string out = "[";
  for (const std::string& line : log.lines()) out += (out.size() > 1 ? "," : "") + jsonString(line);
  return out + "]";
}

void utf16Command(const std::string& hex) {
  const std::optional<std::wstring> wide = toUtf16(fromHex(hex));
  if (!wide) {
    print("{\"units\":null}");
    return;
  }
  std::string units = "[";
  for (const wchar_t unit : *wide) {
    units += (units.size() > 1 ? "," : "") + std::to_string(static_cast<unsigned>(unit));
  }
  print("{\"units\":" + units + "]}");
}

void utf8Command(const std::string& hex) {
  std::wstring wide;
  for (std::size_t i = 0; i + 3 < hex.size(); i += 4) {
    wide += static_cast<wchar_t>(std::stoi(hex.substr(i, 4), nullptr, 16));
  }
  print("{\"hex\":\"" + hexOf(toUtf8(wide)) + "\"}");
}

void registryCommand(const std::string& root, const std::string& hex) {
  const HKEY key = root == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  print("{\"exists\":" + jsonBool(larkspan::registryKeyExists(key, fromHex(hex))) + "}");
}

std::string variable(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 512);
  return length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "null" : jsonString(toUtf8(value));
}

int backgroundColourCommand() {
  const std::string before = variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
  larkspan::MemoryEventLog log;
  larkspan::setBrowserBackgroundColour(log);
  for (const std::string& line : log.lines()) std::fprintf(stderr, "%s\n", line.c_str());
  print("{\"before\":" + before + ",\"after\":" + variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR") + "}");
  return 0;
}

int dataPathCommand(const std::vector<std::wstring>& assignments) {
  for (const std::wstring& assignment : assignments) {
    const std::size_t equals = assignment.find(L'=');
    const std::wstring name = assignment.substr(0, equals);
    const std::wstring value = equals == std::wstring::npos ? L"" : assignment.substr(equals + 1);
    ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  larkspan::MemoryEventLog log;
  const std::string path = larkspan::resolveDataPath(log);
  const DWORD attributes = ::GetFileAttributesW(toUtf16(path).value_or(L"").c_str());
  const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  print("{\"path\":" + jsonString(path) + ",\"folder\":" + jsonBool(isFolder) + ",\"log\":" + jsonLines(log) + "}");
  return 0;
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void pumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// A window of a class without background brush, as the window shell registers it.
HWND createProbeWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = plainWindowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"LarkspanProbe";
  ::RegisterClassExW(&windowClass);
  return ::CreateWindowExW(0, L"LarkspanProbe", L"Larkspan probe", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

int darkCommand() {
  const HWND window = createProbeWindow();
  ::ShowWindow(window, SW_SHOWNORMAL);
  pumpMessages();
  ::ValidateRect(window, nullptr);
  const ULONG_PTR brushBefore = ::GetClassLongPtrW(window, GCLP_HBRBACKGROUND);

  larkspan::MemoryEventLog log;
  larkspan::applyDarkTitleBar(window, log);
  larkspan::applyDarkWindowBackground(window, log);

  const auto brush = reinterpret_cast<HBRUSH>(::GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
  LOGBRUSH description{};
  const bool described = brush != nullptr &&
                         ::GetObjectW(brush, sizeof description, &description) == sizeof description;
  RECT client{};
  ::GetClientRect(window, &client);
  RECT update{};
  const bool pending = ::GetUpdateRect(window, &update, FALSE) != FALSE;
  const bool wholeClient = pending && ::EqualRect(&update, &client);
  ::UpdateWindow(window);
  pumpMessages();
  const HDC dc = ::GetDC(window);
  const COLORREF pixel = ::GetPixel(dc, client.right / 2, client.bottom / 2);
  ::ReleaseDC(window, dc);

  char json[4096];
  std::snprintf(json, sizeof json,
                "{\"window\":%llu,\"brushBefore\":%llu,\"brushStyle\":%d,\"brushColour\":%lu,"
                "\"invalidatedWholeClient\":%s,\"pixel\":%lu,\"log\":%s}",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)),
                static_cast<unsigned long long>(brushBefore), described ? static_cast<int>(description.lbStyle) : -1,
                described ? static_cast<unsigned long>(description.lbColor) : 0UL, wholeClient ? "true" : "false",
                static_cast<unsigned long>(pixel), jsonLines(log).c_str());
  print(json);
  ::DestroyWindow(window);
  return 0;
}

// The window shell sizes its window from the client size with these two.
int outerSizeCommand() {
  const HWND window = createProbeWindow();
  const UINT dpi = larkspan::DynGetDpiForWindow(window);
  RECT scaled{0, 0, 1280, 800};
  const bool adjusted = larkspan::DynAdjustWindowRectExForDpi(&scaled, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi) != FALSE;
  RECT plain{0, 0, 1280, 800};
  ::AdjustWindowRectEx(&plain, WS_OVERLAPPEDWINDOW, FALSE, 0);
  char json[256];
  std::snprintf(json, sizeof json, "{\"dpi\":%u,\"adjusted\":%s,\"scaled\":[%ld,%ld],\"plain\":[%ld,%ld]}", dpi,
                adjusted ? "true" : "false", scaled.right - scaled.left, scaled.bottom - scaled.top,
                plain.right - plain.left, plain.bottom - plain.top);
  print(json);
  ::DestroyWindow(window);
  return 0;
}

int darkNullCommand() {
  larkspan::MemoryEventLog log;
  larkspan::applyDarkTitleBar(nullptr, log);
  larkspan::applyDarkWindowBackground(nullptr, log);
  print("{\"log\":" + jsonLines(log) + "}");
  return 0;
}

int askCommand(const std::string& kind, const std::string& caption, const std::string& message) {
  const std::string captionText = caption == "-" ? std::string() : fromHex(caption);
  const std::string messageText = message == "-" ? std::string() : fromHex(message);
  larkspan::MemoryEventLog log;
  const bool yes = kind == "info" ? larkspan::showConfirmDialog(nullptr, captionText, messageText, log)
                                  : larkspan::showWarningConfirmDialog(nullptr, captionText, messageText, log);
  print("{\"yes\":" + jsonBool(yes) + ",\"log\":" + jsonLines(log) + "}");
  return 0;
}

int openCommand(const std::string& hex) {
  larkspan::MemoryEventLog log;
  larkspan::openExternalURL(fromHex(hex), log);
  print("{\"log\":" + jsonLines(log) + "}");
  return 0;
}

int openInBackgroundCommand(int lingerMs, const std::vector<std::string>& hexes) {
  const auto log = std::make_shared<larkspan::MemoryEventLog>();
  larkspan::BackgroundLinkOpener opener(log);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& hex : hexes) opener.open(fromHex(hex));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  print("{\"queuedMs\":" + std::to_string(took.count()) + "}");
  Sleep(static_cast<DWORD>(lingerMs));
  print("{\"log\":" + jsonLines(*log) + "}");
  return 0;
}

int openFolderInBackgroundCommand(int lingerMs, const std::string& hex) {
  const auto log = std::make_shared<larkspan::MemoryEventLog>();
  larkspan::BackgroundLinkOpener opener(log);
  opener.openFolder(fromHex(hex));
  Sleep(static_cast<DWORD>(lingerMs));
  print("{\"log\":" + jsonLines(*log) + "}");
  return 0;
}

struct BoxSearch {
  HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM parameter) {
  wchar_t className[64] = {};
  wchar_t caption[64] = {};
  ::GetClassNameW(window, className, 64);
  ::GetWindowTextW(window, caption, 64);
  if (std::wstring(className) == L"#32770" && std::wstring(caption) == L"Larkspan" && ::IsWindowVisible(window)) {
    reinterpret_cast<BoxSearch*>(parameter)->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string controlText(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
  return toUtf8(text);
}

// The pixels of a width x height picture on a DC, as 32-bit values.
std::vector<std::uint32_t> capture(HDC source, int x, int y, int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC memory = ::CreateCompatibleDC(source);
  const HBITMAP bitmap = ::CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  ::GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(width) * height);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  return pixels;
}

// Which system icon the box's icon control shows. The icon handle belongs to the box's
// process, so the picture on the screen is compared with each system icon drawn here
// on the same background.
std::string shownIcon(HWND control) {
  RECT rect{};
  if (control == nullptr || !::IsWindowVisible(control) || !::GetWindowRect(control, &rect)) {
    return "none";
  }
  const int width = std::min<int>(rect.right - rect.left, ::GetSystemMetrics(SM_CXICON));
  const int height = std::min<int>(rect.bottom - rect.top, ::GetSystemMetrics(SM_CYICON));
  const HDC screen = ::GetDC(nullptr);
  const std::vector<std::uint32_t> shown = capture(screen, rect.left, rect.top, width, height);
  ::ReleaseDC(nullptr, screen);
  if (shown.empty()) {
    return "none";
  }
  const COLORREF background = RGB((shown[0] >> 16) & 0xFF, (shown[0] >> 8) & 0xFF, shown[0] & 0xFF);
  const std::pair<const wchar_t*, const char*> systemIcons[] = {
      {IDI_WARNING, "warning"}, {IDI_INFORMATION, "information"}, {IDI_ERROR, "error"}, {IDI_QUESTION, "question"}};
  for (const auto& [id, name] : systemIcons) {
    const HDC screenDc = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screenDc);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screenDc, width, height);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    const HBRUSH brush = ::CreateSolidBrush(background);
    const RECT area{0, 0, width, height};
    ::FillRect(memory, &area, brush);
    ::DrawIconEx(memory, 0, 0, ::LoadIconW(nullptr, id), width, height, 0, nullptr, DI_NORMAL);
    const std::vector<std::uint32_t> drawn = capture(memory, 0, 0, width, height);
    ::SelectObject(memory, old);
    ::DeleteObject(brush);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screenDc);
    if (drawn == shown) {
      return name;
    }
  }
  return "other";
}

// MessageBoxW's own controls: the text is static 0xFFFF; the icon is static 0x14 on
// Windows and 0x440 on Wine.
int findBoxCommand() {
  BoxSearch search;
  ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    print("{\"found\":false}");
    return 0;
  }
  const HWND box = search.found;
  std::string buttons = "[";
  for (const int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    if (const HWND button = ::GetDlgItem(box, id); button != nullptr && ::IsWindowVisible(button)) {
      buttons += (buttons.size() > 1 ? "," : "") + jsonString(controlText(button));
    }
  }
  buttons += "]";
  HWND iconControl = ::GetDlgItem(box, 0x14);
  if (iconControl == nullptr) {
    iconControl = ::GetDlgItem(box, 0x440);
  }
  const std::string iconName = shownIcon(iconControl);
  const HWND owner = ::GetWindow(box, GW_OWNER);
  print("{\"found\":true,\"message\":" + jsonString(controlText(::GetDlgItem(box, 0xFFFF))) + ",\"buttons\":" +
        buttons + ",\"icon\":\"" + iconName + "\",\"owned\":" + jsonBool(owner != nullptr) + ",\"closeEnabled\":" +
        jsonBool((::GetMenuState(::GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0) + "}");
  return 0;
}

int httpCommand(const std::string& url, int seconds, const std::vector<std::string>& headerArguments) {
  larkspan::HttpRequest request;
  request.url = url;
  for (const std::string& argument : headerArguments) {
    const std::size_t colon = argument.find(':');
    request.headers.emplace_back(argument.substr(0, colon),
                                 colon == std::string::npos ? "" : argument.substr(colon + 1));
  }
  const auto client = larkspan::makeWinHttpClient(std::chrono::seconds(seconds));
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };
  std::optional<larkspan::HttpResponse> response = client->get(request);
  if (!response) {
    print("{\"response\":false,\"elapsedMs\":" + elapsed() + "}");
    return 0;
  }
  const int status = response->status;
  std::string body;
  char buffer[4096];
  while (const std::size_t got = response->body->read(buffer, sizeof buffer)) {
    body.append(buffer, got);
  }
  const bool failed = response->body->failed();
  response.reset();
  print("{\"response\":true,\"status\":" + std::to_string(status) + ",\"bytes\":" + std::to_string(body.size()) +
        ",\"failed\":" + jsonBool(failed) + ",\"head\":" + jsonString(body.substr(0, 512)) +
        ",\"elapsedMs\":" + elapsed() + "}");
  return 0;
}

int singleInstanceCommand(const std::string& folder, const std::string& link) {
  larkspan::Win32SingleInstance::Start start = larkspan::Win32SingleInstance::Start::first;
  const auto instance = larkspan::Win32SingleInstance::start(folder, link, larkspan::discardingEventLog(), &start);
  const char* outcome = start == larkspan::Win32SingleInstance::Start::first        ? "first"
                        : start == larkspan::Win32SingleInstance::Start::handedOver ? "handedOver"
                                                                                    : "notAnswering";
  print("{\"outcome\":" + jsonString(outcome) +
        ",\"mutex\":" + jsonString(toUtf8(larkspan::Win32SingleInstance::mutexNameFor(folder))) + "}");
  return 0;
}

// As the system asks, each message sent and waited for (a bounded time).
int endSessionCommand(const std::string& ending, const std::string& reason) {
  HWND window = FindWindowW(L"LarkspanWebView2Window", L"Larkspan");
  if (window == nullptr) {
    print("{\"window\":false}");
    return 1;
  }
  const auto lParam = static_cast<LPARAM>(std::stoull(reason, nullptr, 0));
  DWORD_PTR answer = 0;
  const bool asked = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, lParam, SMTO_NORMAL, 20000, &answer) != 0;
  DWORD_PTR ignored = 0;
  const bool told = SendMessageTimeoutW(window, WM_ENDSESSION, static_cast<WPARAM>(std::stoul(ending, nullptr, 0)),
                                        lParam, SMTO_NORMAL, 20000, &ignored) != 0;
  print("{\"window\":true,\"asked\":" + jsonBool(asked) + ",\"answer\":" + std::to_string(answer) +
        ",\"told\":" + jsonBool(told) + "}");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  std::vector<std::wstring> wideArgs;
  for (int i = 1; i < argc; ++i) {
    args.push_back(toUtf8(argv[i]));
    wideArgs.emplace_back(argv[i]);
  }
  if (args.empty()) {
    return 2;
  }
  const std::string& command = args[0];
  if (command == "utf16") {
    for (std::size_t i = 1; i < args.size(); ++i) utf16Command(args[i]);
    return 0;
  }
  if (command == "utf8") {
    for (std::size_t i = 1; i < args.size(); ++i) utf8Command(args[i]);
    return 0;
  }
  if (command == "registry" && args.size() % 2 == 1) {
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) registryCommand(args[i], args[i + 1]);
    return 0;
  }
  if (command == "installed") {
    print("{\"installed\":" + jsonBool(larkspan::isWebView2Installed()) + "}");
    return 0;
  }
  if (command == "background-colour") return backgroundColourCommand();
  if (command == "data-path") return dataPathCommand({wideArgs.begin() + 1, wideArgs.end()});
  if (command == "dark") return darkCommand();
  if (command == "dark-null") return darkNullCommand();
  if (command == "outer-size") return outerSizeCommand();
  if (command == "ask" && args.size() == 4) return askCommand(args[1], args[2], args[3]);
  if (command == "open" && args.size() == 2) return openCommand(args[1]);
  if (command == "open-in-background" && args.size() >= 2) {
    return openInBackgroundCommand(std::stoi(args[1]), {args.begin() + 2, args.end()});
  }
  if (command == "open-folder-in-background" && args.size() == 3)
    return openFolderInBackgroundCommand(std::stoi(args[1]), args[2]);
  if (command == "find-box") return findBoxCommand();
  if (command == "single-instance" && args.size() == 3)
    return singleInstanceCommand(fromHex(args[1]), fromHex(args[2]));
  if (command == "end-session" && args.size() == 3) return endSessionCommand(args[1], args[2]);
  if (command == "http" && args.size() >= 3)
    return httpCommand(args[1], std::stoi(args[2]), {args.begin() + 3, args.end()});
  return 2;
}
