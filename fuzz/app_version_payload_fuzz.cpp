// The version record decoding, against a reference built on the JSON library's own
// document reader, and through the two ways the body arrives: whole, and in pieces.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "update/app_version_payload.h"

namespace {

using json = nlohmann::json;
using larkspan::appVersionPayload;

// Hands the bytes out one at a time, as a body read from the network in small pieces.
class OneByteAtATime final : public larkspan::PayloadSource {
 public:
  explicit OneByteAtATime(const std::string& bytes) : bytes_(bytes) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (next_ >= bytes_.size() || size == 0) return 0;
    buffer[0] = bytes_[next_++];
    return 1;
  }

 private:
  const std::string& bytes_;
  std::size_t next_ = 0;
};

std::optional<appVersionPayload> decodeWhole(const std::string& bytes) {
  return larkspan::decodeAppVersionPayload(bytes);
}

std::optional<appVersionPayload> decodeInPieces(const std::string& bytes) {
  OneByteAtATime pieces(bytes);
  return larkspan::decodeAppVersionPayload(pieces);
}

enum class Kind { none, boolean, text, integer };

struct FieldRef {
  const char* key;
  Kind kind;
  int index;
};

constexpr FieldRef kFields[] = {
    {"forceupdate", Kind::boolean, 0},
    {"webbuildid", Kind::text, 1},
    {"exeversioncode", Kind::integer, 2},
    {"minexeversioncode", Kind::integer, 3},
    {"exeversionname", Kind::text, 4},
    {"exeavailable", Kind::boolean, 5},
    {"exeurl", Kind::text, 6},
};

const FieldRef* fieldFor(const std::string& key) {
  std::string lower = key;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FieldRef& field : kFields) {
    if (lower == field.key) return &field;
  }
  return nullptr;
}

// Records the keys of the top-level object in document order, duplicates included,
// which the document reader's map does not keep.
struct TopLevelKeys {
  std::vector<std::string> keys;
  int depth = 0;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return ++depth, true; }
  bool end_object() { return --depth, true; }
  bool start_array(std::size_t) { return ++depth, true; }
  bool end_array() { return --depth, true; }
  bool key(json::string_t& name) {
    if (depth == 1) keys.push_back(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \u escape at `at` (its backslash), or -1.
int unitAt(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Valid JSON the library refuses, as a browser reads it: a lone surrogate escape is
// U+FFFD, a number no double holds is a number with an exponent (which no field
// takes). Both rewritten in place, the text looked at as a whole.
std::string asABrowserReadsIt(std::string text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        const int unit = unitAt(text, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
          ++i;  // the escaped character, or the u of an ordinary escape
          continue;
        }
        const int next = unitAt(text, i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
          i += 11;
        } else {
          text.replace(i, 6, "\\ufffd");
          i += 5;
        }
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) && text[end] != '\0') ++end;
      const std::string token = text.substr(i, end - i);
      static const std::regex kNumber("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
      if (std::regex_match(token, kNumber) && std::isinf(std::strtod(token.c_str(), nullptr))) {
        text.replace(i, token.size(), "0e0" + std::string(token.size() - 3, ' '));
      }
      i = end - 1;
    }
  }
  return text;
}

// The decoding rules, applied to the document the library reads from the first
// value. None when the rules are silent: two members that set the same field.
std::optional<std::optional<appVersionPayload>> reference(const std::string& original) {
  const std::string bytes = asABrowserReadsIt(original);
  json value;
  try {
    std::istringstream body(bytes);
    body >> value;  // reads the first value only, as the decoder does
  } catch (const json::exception&) {
    return std::optional<appVersionPayload>();
  }
  appVersionPayload record;
  if (value.is_null()) return std::optional(record);
  if (!value.is_object()) return std::optional<appVersionPayload>();

  TopLevelKeys keys;
  std::istringstream again(bytes);
  json::sax_parse(again, &keys, json::input_format_t::json, false);
  std::set<int> seen;
  for (const std::string& key : keys.keys) {
    if (const FieldRef* field = fieldFor(key); field && !seen.insert(field->index).second) return std::nullopt;
  }

  for (const auto& [key, member] : value.items()) {
    const FieldRef* field = fieldFor(key);
    if (!field || member.is_null()) continue;
    switch (field->kind) {
      case Kind::boolean:
        if (!member.is_boolean()) return std::optional<appVersionPayload>();
        (field->index == 0 ? record.ForceUpdate : record.ExeAvailable) = member.get<bool>();
        break;
      case Kind::text:
        if (!member.is_string()) return std::optional<appVersionPayload>();
        (field->index == 1   ? record.WebBuildID
         : field->index == 4 ? record.ExeVersionName
                             : record.ExeURL) = member.get<std::string>();
        break;
      case Kind::integer: {
        std::int64_t number = 0;
        if (member.is_number_unsigned()) {
          if (member.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::optional<appVersionPayload>();
          }
          number = static_cast<std::int64_t>(member.get<std::uint64_t>());
        } else if (member.is_number_integer()) {
          number = member.get<std::int64_t>();
        } else {
          return std::optional<appVersionPayload>();
        }
        (field->index == 2 ? record.ExeVersionCode : record.MinExeVersionCode) = number;
        break;
      }
      case Kind::none:
        break;
    }
  }
  return std::optional(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<appVersionPayload> decoded = decodeWhole(bytes);

  FUZZ_CHECK(decodeWhole(bytes) == decoded, "decoding the same bytes twice gives the same record");
  FUZZ_CHECK(decodeInPieces(bytes) == decoded, "a body read in pieces decodes as the whole body");
  if (decoded) {
    FUZZ_CHECK(decodeWhole(bytes + "\xff}]\"") == decoded, "what follows an accepted value is not read");
  }
  if (const auto expected = reference(bytes)) {
    FUZZ_CHECK(*expected == decoded, "the decoder follows the decoding rules");
  }
  return 0;
}
