#include "win32/system_functions.h"

namespace larkspan {
namespace {

// Loaded at the first call of one of its functions, from the system folder only.
HMODULE systemLibrary(const wchar_t* name) { return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

#define LARKSPAN_DEFINE_LIBRARY(name)                                \
  HMODULE name##Library() {                                          \
    static const HMODULE library = systemLibrary(L"" #name L".dll"); \
    return library;                                                  \
  }
LARKSPAN_DEFINE_LIBRARY(dwmapi)
LARKSPAN_DEFINE_LIBRARY(gdi32)
LARKSPAN_DEFINE_LIBRARY(user32)
LARKSPAN_DEFINE_LIBRARY(shell32)
LARKSPAN_DEFINE_LIBRARY(advapi32)
LARKSPAN_DEFINE_LIBRARY(kernel32)
LARKSPAN_DEFINE_LIBRARY(iphlpapi)
LARKSPAN_DEFINE_LIBRARY(winhttp)
LARKSPAN_DEFINE_LIBRARY(version)
LARKSPAN_DEFINE_LIBRARY(shcore)
LARKSPAN_DEFINE_LIBRARY(ntdll)
LARKSPAN_DEFINE_LIBRARY(wintrust)
LARKSPAN_DEFINE_LIBRARY(crypt32)
#undef LARKSPAN_DEFINE_LIBRARY

}  // namespace

// A type and a parameter list cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LARKSPAN_DEFINE_DYN_FUNCTION(library, result, name, parameters, arguments, missing) \
  result Dyn##name parameters {                                                             \
    using Function = result(WINAPI*) parameters;                                            \
    static const auto function = lookUpFunction<Function>(library##Library(), #name);       \
    return function != nullptr ? function arguments : missing;                              \
  }
// NOLINTEND(bugprone-macro-parentheses)
LARKSPAN_DYN_FUNCTIONS(LARKSPAN_DEFINE_DYN_FUNCTION)
#undef LARKSPAN_DEFINE_DYN_FUNCTION

}  // namespace larkspan
