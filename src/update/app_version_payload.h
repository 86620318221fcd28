#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Where the decoder takes a body from, in pieces as they come.
class PayloadSource {
 public:
  virtual ~PayloadSource() = default;
  // Up to `size` bytes; 0 at the end.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Decodes the first JSON value of the body; once it has its last byte, nothing more is
// asked of the source. None on
// any failure: syntax, a non-object (null gives the zero record), a wrong type, an
// integer with fraction or exponent or out of range, an empty or cut-off body. A lone
// surrogate escape reads as U+FFFD; a number no double holds fails only in a field.
std::optional<appVersionPayload> decodeAppVersionPayload(PayloadSource& body);
// The same for a body at hand.
std::optional<appVersionPayload> decodeAppVersionPayload(std::string_view body);

}  // namespace larkspan
