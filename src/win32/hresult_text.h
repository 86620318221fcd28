#pragma once

// An HRESULT as the program's log writes it: "0x80070005".

#include <windows.h>

#include <cstdio>
#include <string>

namespace larkspan {

inline std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace larkspan
