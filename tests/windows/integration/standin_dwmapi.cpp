// A stand-in for dwmapi.dll that records every DwmSetWindowAttribute call, one line
// each, to the file named by LARKSPAN_DWM_LOG, and refuses the attribute number given
// numbers listed in LARKSPAN_DWM_REFUSE, comma-separated (as a system without them would).

#include <windows.h>

#include <cstdio>
#include <cwchar>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  wchar_t refused[32] = {};
  bool refuse = false;
  if (::GetEnvironmentVariableW(L"LARKSPAN_DWM_REFUSE", refused, 32) > 0) {
    for (wchar_t* number = refused; *number != L'\0'; number += *number == L',' ? 1 : 0) {
      wchar_t* end = nullptr;
      if (std::wcstoul(number, &end, 10) == attribute) refuse = true;
      if (end == number) break;
      number = end;
    }
  }
  const HRESULT result = refuse ? E_INVALIDARG : S_OK;

  wchar_t path[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"LARKSPAN_DWM_LOG", path, MAX_PATH) > 0) {
    if (FILE* log = _wfopen(path, L"a")) {
      const long long number = value != nullptr && size == sizeof(DWORD) ? *static_cast<const DWORD*>(value) : -1;
      std::fprintf(log, "window=%llu attribute=%lu value=%lld size=%lu result=0x%08lx\n",
                   static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)), attribute, number, size,
                   static_cast<unsigned long>(result));
      std::fclose(log);
    }
  }
  return result;
}
