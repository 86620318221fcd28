#pragma once

// The Win32 functions that may be missing from a system, and every function of a
// library that is no KnownDLL (a linked one would be looked for beside the program
// first), bound by name at first use.
// Each DynName behaves like the function Name and answers as that function's failure
// when its library or the name is not there; the prefix shows at the call site that
// the call may do nothing. Libraries come from the system folder only, never from
// beside the program, and stay loaded for the rest of the process.

#include <windows.h>
#include <winhttp.h>
#include <wintrust.h>

namespace larkspan {

// One row per bound function: library, return type, name, parameters, the arguments
// passed on, and the value returned when the function is missing.
#define LARKSPAN_DYN_FUNCTIONS(X)                                                                                      \
  X(dwmapi, HRESULT, DwmSetWindowAttribute, (HWND window, DWORD attribute, const void* value, DWORD size),             \
    (window, attribute, value, size), E_NOTIMPL)                                                                       \
  X(gdi32, HBRUSH, CreateSolidBrush, (COLORREF colour), (colour), nullptr)                                             \
  X(user32, ULONG_PTR, SetClassLongPtrW, (HWND window, int index, LONG_PTR value), (window, index, value), 0)          \
  X(user32, BOOL, InvalidateRect, (HWND window, const RECT* rect, BOOL erase), (window, rect, erase), FALSE)           \
  X(user32, int, MessageBoxW, (HWND owner, const wchar_t* text, const wchar_t* caption, UINT type),                    \
    (owner, text, caption, type), 0)                                                                                   \
  /* Windows 10 1607 and later: the window's outer size at its monitor's scale. */                                     \
  X(user32, BOOL, AdjustWindowRectExForDpi, (RECT * rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi),            \
    (rect, style, menu, exStyle, dpi), FALSE)                                                                          \
  X(user32, UINT, GetDpiForWindow, (HWND window), (window), 0)                                                         \
  /* Windows 8.1 and later: a monitor's DPI (type 0 is the effective DPI), before a window is on it. */                \
  X(shcore, HRESULT, GetDpiForMonitor, (HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY),                           \
    (monitor, type, dpiX, dpiY), E_NOTIMPL)                                                                            \
  /* A value of 32 or less is ShellExecute's failure. */                                                               \
  X(shell32, HINSTANCE, ShellExecuteW,                                                                                 \
    (HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,        \
     int showCommand),                                                                                                 \
    (owner, verb, file, parameters, directory, showCommand),                                                           \
    reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND)))                                             \
  /* The path is the caller's to free with CoTaskMemFree, also after a failure. */                                     \
  X(shell32, HRESULT, SHGetKnownFolderPath, (const GUID& folder, DWORD flags, HANDLE token, wchar_t** path),           \
    (folder, flags, token, path), E_NOTIMPL)                                                                           \
  X(advapi32, LSTATUS, RegOpenKeyExW, (HKEY root, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result),  \
    (root, subKey, options, access, result), ERROR_PROC_NOT_FOUND)                                                     \
  X(advapi32, LSTATUS, RegCloseKey, (HKEY key), (key), ERROR_PROC_NOT_FOUND)                                           \
  /* The true version, whatever the manifest says; 0 is success (an NTSTATUS). */                                      \
  X(ntdll, LONG, RtlGetVersion, (OSVERSIONINFOW * info), (info), -1)                                                   \
  /* The system's word that an IP interface changed: the network may be back. The row is */                            \
  /* MIB_IPINTERFACE_ROW, which nothing here reads. */                                                                 \
  X(iphlpapi, DWORD, NotifyIpInterfaceChange,                                                                          \
    (USHORT family, void(WINAPI * callback)(void* context, void* row, int type), void* context, BOOLEAN initial,       \
     HANDLE* handle),                                                                                                  \
    (family, callback, context, initial, handle), ERROR_NOT_SUPPORTED)                                                 \
  X(iphlpapi, DWORD, CancelMibChangeNotify2, (HANDLE handle), (handle), ERROR_NOT_SUPPORTED)                           \
  X(advapi32, LSTATUS, RegGetValueW,                                                                                   \
    (HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD flags, DWORD* type, void* data, DWORD* size),       \
    (root, subKey, value, flags, type, data, size), ERROR_PROC_NOT_FOUND)                                              \
  /* WinHTTP is no KnownDLL. */                                                                                        \
  X(winhttp, HINTERNET, WinHttpOpen,                                                                                   \
    (const wchar_t* agent, DWORD accessType, const wchar_t* proxy, const wchar_t* bypass, DWORD flags),                \
    (agent, accessType, proxy, bypass, flags), nullptr)                                                                \
  X(winhttp, WINHTTP_STATUS_CALLBACK, WinHttpSetStatusCallback,                                                        \
    (HINTERNET handle, WINHTTP_STATUS_CALLBACK callback, DWORD flags, DWORD_PTR reserved),                             \
    (handle, callback, flags, reserved), WINHTTP_INVALID_STATUS_CALLBACK)                                              \
  X(winhttp, BOOL, WinHttpCrackUrl, (const wchar_t* url, DWORD length, DWORD flags, URL_COMPONENTS* parts),            \
    (url, length, flags, parts), FALSE)                                                                                \
  X(winhttp, HINTERNET, WinHttpConnect,                                                                                \
    (HINTERNET session, const wchar_t* server, INTERNET_PORT port, DWORD reserved), (session, server, port, reserved), \
    nullptr)                                                                                                           \
  X(winhttp, HINTERNET, WinHttpOpenRequest,                                                                            \
    (HINTERNET connection, const wchar_t* verb, const wchar_t* object, const wchar_t* version,                         \
     const wchar_t* referrer, const wchar_t** acceptTypes, DWORD flags),                                               \
    (connection, verb, object, version, referrer, acceptTypes, flags), nullptr)                                        \
  X(winhttp, BOOL, WinHttpSetOption, (HINTERNET handle, DWORD option, void* buffer, DWORD length),                     \
    (handle, option, buffer, length), FALSE)                                                                           \
  X(winhttp, BOOL, WinHttpSetTimeouts, (HINTERNET handle, int resolve, int connect, int send, int receive),            \
    (handle, resolve, connect, send, receive), FALSE)                                                                  \
  X(winhttp, BOOL, WinHttpAddRequestHeaders, (HINTERNET request, const wchar_t* headers, DWORD length, DWORD flags),   \
    (request, headers, length, flags), FALSE)                                                                          \
  X(winhttp, BOOL, WinHttpSendRequest,                                                                                 \
    (HINTERNET request, const wchar_t* headers, DWORD headersLength, void* optional, DWORD optionalLength,             \
     DWORD totalLength, DWORD_PTR context),                                                                            \
    (request, headers, headersLength, optional, optionalLength, totalLength, context), FALSE)                          \
  X(winhttp, BOOL, WinHttpReceiveResponse, (HINTERNET request, void* reserved), (request, reserved), FALSE)            \
  X(winhttp, BOOL, WinHttpQueryHeaders,                                                                                \
    (HINTERNET request, DWORD level, const wchar_t* name, void* buffer, DWORD* length, DWORD* index),                  \
    (request, level, name, buffer, length, index), FALSE)                                                              \
  X(winhttp, BOOL, WinHttpQueryDataAvailable, (HINTERNET request, DWORD * available), (request, available), FALSE)     \
  X(winhttp, BOOL, WinHttpReadData, (HINTERNET request, void* buffer, DWORD toRead, DWORD* read),                      \
    (request, buffer, toRead, read), FALSE)                                                                            \
  X(winhttp, BOOL, WinHttpCloseHandle, (HINTERNET handle), (handle), FALSE)                                            \
  /* The file version of a fixed-version runtime's DLL. */                                                             \
  X(version, DWORD, GetFileVersionInfoSizeW, (const wchar_t* file, DWORD* handle), (file, handle), 0)                  \
  X(version, BOOL, GetFileVersionInfoW, (const wchar_t* file, DWORD handle, DWORD length, void* data),                 \
    (file, handle, length, data), FALSE)                                                                               \
  X(version, BOOL, VerQueryValueW, (const void* block, const wchar_t* subBlock, void** buffer, UINT* length),          \
    (block, subBlock, buffer, length), FALSE)                                                                          \
  /* Authenticode: whether a DLL beside the program is signed, and by whom. */                                         \
  X(wintrust, LONG, WinVerifyTrust, (HWND window, GUID * action, void* data), (window, action, data),                  \
    TRUST_E_PROVIDER_UNKNOWN)                                                                                          \
  X(wintrust, CRYPT_PROVIDER_DATA*, WTHelperProvDataFromStateData, (HANDLE state), (state), nullptr)                   \
  X(wintrust, CRYPT_PROVIDER_SGNR*, WTHelperGetProvSignerFromChain,                                                    \
    (CRYPT_PROVIDER_DATA * data, DWORD signer, BOOL counterSigner, DWORD counterSignerIndex),                          \
    (data, signer, counterSigner, counterSignerIndex), nullptr)                                                        \
  X(crypt32, DWORD, CertGetNameStringW,                                                                                \
    (const CERT_CONTEXT* certificate, DWORD type, DWORD flags, void* typeParameter, wchar_t* name, DWORD length),      \
    (certificate, type, flags, typeParameter, name, length), 0)                                                        \
  /* Windows 11 and Server 2022; every system has GetTempPathW, which answers in its stead. */                         \
  X(kernel32, DWORD, GetTempPath2W, (DWORD length, wchar_t * buffer), (length, buffer), ::GetTempPathW(length, buffer))

#define LARKSPAN_DECLARE_DYN_FUNCTION(library, result, name, parameters, arguments, missing) \
  result Dyn##name parameters;
LARKSPAN_DYN_FUNCTIONS(LARKSPAN_DECLARE_DYN_FUNCTION)
#undef LARKSPAN_DECLARE_DYN_FUNCTION

// The export `name` of a loaded `library` as a pointer of type Function; null when the
// library is null or has no such export. The one way this program binds by name.
template <typename Function>
Function lookUpFunction(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace larkspan
