#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace larkspan {

// The version endpoint's record. Field names are the server's keys in upper camel case.
struct appVersionPayload {
  bool ForceUpdate = false;
  std::string WebBuildID;
  std::int64_t ExeVersionCode = 0;
  std::int64_t MinExeVersionCode = 0;
  std::string ExeVersionName;
  bool ExeAvailable = false;
  std::string ExeURL;

  friend bool operator==(const appVersionPayload&, const appVersionPayload&) = default;
};

// Decodes the first JSON value of the stream; what follows it is not read. None on
// any failure: syntax, a non-object (null gives the zero record), a wrong type, an
// integer with fraction or exponent or out of range, an empty or cut-off body. A lone
// surrogate escape reads as U+FFFD; a number no double holds fails only in a field.
std::optional<appVersionPayload> decodeAppVersionPayload(std::istream& body);

}  // namespace larkspan
