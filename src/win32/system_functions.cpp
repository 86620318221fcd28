#include "win32/system_functions.h"

namespace larkspan::win32api {
namespace {

// A library stays loaded for the rest of the process once a function of it was used.
HMODULE loadSystemLibrary(const wchar_t* name) {
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
Function lookUp(HMODULE library, const char* name) {
  if (library == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

HMODULE dwmapi() {
  static const HMODULE library = loadSystemLibrary(L"dwmapi.dll");
  return library;
}
HMODULE gdi32() {
  static const HMODULE library = loadSystemLibrary(L"gdi32.dll");
  return library;
}
HMODULE user32() {
  static const HMODULE library = loadSystemLibrary(L"user32.dll");
  return library;
}
HMODULE shell32() {
  static const HMODULE library = loadSystemLibrary(L"shell32.dll");
  return library;
}
HMODULE advapi32() {
  static const HMODULE library = loadSystemLibrary(L"advapi32.dll");
  return library;
}
HMODULE kernel32() {
  static const HMODULE library = loadSystemLibrary(L"kernel32.dll");
  return library;
}

}  // namespace

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
  using Function = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const auto function = lookUp<Function>(dwmapi(), "DwmSetWindowAttribute");
  return function != nullptr ? function(window, attribute, value, size) : E_NOTIMPL;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  using Function = HBRUSH(WINAPI*)(COLORREF);
  static const auto function = lookUp<Function>(gdi32(), "CreateSolidBrush");
  return function != nullptr ? function(colour) : nullptr;
}

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
  using Function = ULONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
  static const auto function = lookUp<Function>(user32(), "SetClassLongPtrW");
  return function != nullptr ? function(window, index, value) : 0;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  using Function = BOOL(WINAPI*)(HWND, const RECT*, BOOL);
  static const auto function = lookUp<Function>(user32(), "InvalidateRect");
  return function != nullptr ? function(window, rect, erase) : FALSE;
}

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  using Function = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  static const auto function = lookUp<Function>(user32(), "MessageBoxW");
  return function != nullptr ? function(owner, text, caption, type) : 0;
}

HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand) {
  using Function = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  static const auto function = lookUp<Function>(shell32(), "ShellExecuteW");
  if (function == nullptr) {
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
  }
  return function(owner, verb, file, parameters, directory, showCommand);
}

LSTATUS RegOpenKeyExW(HKEY root, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result) {
  using Function = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  static const auto function = lookUp<Function>(advapi32(), "RegOpenKeyExW");
  return function != nullptr ? function(root, subKey, options, access, result) : ERROR_PROC_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  using Function = LSTATUS(WINAPI*)(HKEY);
  static const auto function = lookUp<Function>(advapi32(), "RegCloseKey");
  return function != nullptr ? function(key) : ERROR_PROC_NOT_FOUND;
}

DWORD GetTempPath2W(DWORD length, wchar_t* buffer) {
  using Function = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto function = lookUp<Function>(kernel32(), "GetTempPath2W");
  return function != nullptr ? function(length, buffer) : ::GetTempPathW(length, buffer);
}

}  // namespace larkspan::win32api
