// A DLL planted beside a program under the name of a library the program uses
// (winhttp.dll, WebView2Loader.dll). Being loaded is all it does: it appends its own
// path, one line, to the file named by LARKSPAN_PLANTED_LOG. It exports nothing, so a
// program that loaded it in place of the real one would also miss what it wanted.

#include <windows.h>

namespace {

// Kernel32 only, and no C runtime: this runs under the loader lock.
void recordLoad(HINSTANCE instance) {
  wchar_t log[MAX_PATH] = {};
  wchar_t self[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"LARKSPAN_PLANTED_LOG", log, MAX_PATH) == 0 ||
      GetModuleFileNameW(instance, self, MAX_PATH) == 0) {
    return;
  }
  char line[4 * MAX_PATH + 2] = {};
  int length = WideCharToMultiByte(CP_UTF8, 0, self, -1, line, sizeof line - 2, nullptr, nullptr);
  if (length <= 0) return;
  line[length - 1] = '\n';
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) recordLoad(instance);
  return TRUE;
}
