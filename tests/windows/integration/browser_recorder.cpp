// Stands in for the default browser: registered as the https and http handler of a
// test prefix, it appends one JSON line per start to the file named by
// LARKSPAN_BROWSER_LOG: its arguments, and WEBVIEW2_DEFAULT_BACKGROUND_COLOR as it
// inherited it from the program that asked the shell to open the URL.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string jsonText(const wchar_t* text) {
  std::string out = "\"";
  for (const wchar_t* c = text; *c != 0; ++c) {
    char escaped[8];
    if (*c == L'"' || *c == L'\\' || *c < 0x20 || *c > 0x7E) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
      out += escaped;
    } else {
      out += static_cast<char>(*c);
    }
  }
  return out + "\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"LARKSPAN_BROWSER_LOG", path, MAX_PATH) == 0) {
    return 1;
  }
  std::string arguments = "[";
  for (int i = 1; i < argc; ++i) {
    arguments += (i > 1 ? "," : "") + jsonText(argv[i]);
  }
  arguments += "]";
  wchar_t colour[64] = {};
  const bool hasColour = ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 64) > 0 ||
                         ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  FILE* log = _wfopen(path, L"a");
  if (log == nullptr) {
    return 1;
  }
  std::fprintf(log, "{\"arguments\":%s,\"backgroundColour\":%s}\n", arguments.c_str(),
               hasColour ? jsonText(colour).c_str() : "null");
  std::fclose(log);
  return 0;
}
