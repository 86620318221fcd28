#pragma once

// The Win32 functions of the program's own code, looked up by name in their system
// libraries at first use. Each wrapper behaves like the function it stands for and
// answers as that function's failure when the library or the name is not there.
// Libraries are loaded from the system folder only, never from beside the program.

#include <windows.h>

namespace larkspan::win32api {

// dwmapi.dll; E_NOTIMPL when unavailable.
HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
// gdi32.dll; null when unavailable.
HBRUSH CreateSolidBrush(COLORREF colour);
// user32.dll; 0, FALSE and 0 when unavailable.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// shell32.dll; a value of 32 or less (failure) when unavailable.
HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand);
// advapi32.dll; ERROR_PROC_NOT_FOUND when unavailable.
LSTATUS RegOpenKeyExW(HKEY root, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCloseKey(HKEY key);

// kernel32.dll's GetTempPath2W where the system has it (Windows 11, Server 2022),
// else GetTempPathW, which every system has.
DWORD GetTempPath2W(DWORD length, wchar_t* buffer);

}  // namespace larkspan::win32api
