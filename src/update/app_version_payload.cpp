#include "update/app_version_payload.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json_mending.h"

namespace larkspan {
namespace {

// The JSON reader keeps every byte of the token it is reading, and the white space
// before it, and one bit per nesting level, so a body that never ends would grow it
// without bound. White space before the value is therefore dropped here, and the value
// itself may be this long; past that it counts as cut off. A record is a few hundred
// bytes.
constexpr std::size_t kMaxValueBytes = std::size_t{256} << 10;

class ValueSizeLimit : public std::streambuf {
 public:
  explicit ValueSizeLimit(std::streambuf& source) : source_(source) {}

 protected:
  // Takes no more than the source already holds, so that nothing after the value is
  // pulled from the body on the reader's behalf.
  int_type underflow() override {
    while (used_ < kMaxValueBytes) {
      if (traits_type::eq_int_type(source_.sgetc(), traits_type::eof())) break;
      std::streamsize count = std::clamp<std::streamsize>(source_.in_avail(), 1, sizeof buffer_);
      count = source_.sgetn(buffer_, count);
      if (count <= 0) break;
      std::streamsize begin = 0;
      if (!started_) {
        while (begin < count && isJsonSpace(buffer_[begin])) ++begin;
        skippedSpace_ |= begin > 0;
        if (begin == count) continue;
        started_ = true;
        // The reader forgives a byte-order mark only as the body's first bytes; after
        // the white space dropped here it must not see one as if it stood first.
        if (skippedSpace_ && buffer_[begin] == '\xEF') return traits_type::eof();
      }
      count = std::min(count, begin + static_cast<std::streamsize>(kMaxValueBytes - used_));
      used_ += static_cast<std::size_t>(count - begin);
      setg(buffer_, buffer_ + begin, buffer_ + count);
      return traits_type::to_int_type(buffer_[begin]);
    }
    return traits_type::eof();
  }

 private:
  static bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::streambuf& source_;
  char buffer_[4096];
  std::size_t used_ = 0;
  bool started_ = false;
  bool skippedSpace_ = false;
};

enum class Field {
  none,
  forceUpdate,
  webBuildId,
  exeVersionCode,
  minExeVersionCode,
  exeVersionName,
  exeAvailable,
  exeUrl
};

// No two of the seven keys differ in letter case alone, so the exact match that comes
// first and the case-blind match that follows it always agree on the field.
Field fieldForKey(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> kKeys[] = {
      {"forceUpdate", Field::forceUpdate},
      {"webBuildId", Field::webBuildId},
      {"exeVersionCode", Field::exeVersionCode},
      {"minExeVersionCode", Field::minExeVersionCode},
      {"exeVersionName", Field::exeVersionName},
      {"exeAvailable", Field::exeAvailable},
      {"exeUrl", Field::exeUrl},
  };
  for (const auto& [name, field] : kKeys) {
    if (equalsIgnoringAsciiCase(key, name)) return field;
  }
  return Field::none;
}

// SAX handler: fills the record from the members of the top-level object, checks the
// known members' types and lets the parser validate everything else. Returning false
// stops the parse and fails the decode.
class PayloadReader {
 public:
  using json = nlohmann::json;

  explicit PayloadReader(appVersionPayload& out) : out_(out) {}

  bool null() { return depth_ > 0 ? endMember() : true; }

  bool boolean(bool value) {
    if (!inMember()) return depth_ > 0;
    bool* target = pending_ == Field::forceUpdate    ? &out_.ForceUpdate
                   : pending_ == Field::exeAvailable ? &out_.ExeAvailable
                                                     : nullptr;
    if (!target) return false;
    *target = value;
    return endMember();
  }

  bool number_integer(json::number_integer_t value) { return integer(value); }

  bool number_unsigned(json::number_unsigned_t value) {
    if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return depth_ > 0 && !inMember();
    }
    return integer(static_cast<std::int64_t>(value));
  }

  bool number_float(json::number_float_t, const json::string_t&) { return depth_ > 0 && !inMember(); }

  bool string(json::string_t& value) {
    if (!inMember()) return depth_ > 0;
    std::string* target = pending_ == Field::webBuildId       ? &out_.WebBuildID
                          : pending_ == Field::exeVersionName ? &out_.ExeVersionName
                          : pending_ == Field::exeUrl         ? &out_.ExeURL
                                                              : nullptr;
    if (!target) return false;
    *target = std::move(value);
    return endMember();
  }

  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return startContainer(); }
  bool start_array(std::size_t) { return depth_ > 0 && startContainer(); }
  bool end_object() { return endContainer(); }
  bool end_array() { return endContainer(); }

  bool key(json::string_t& name) {
    if (depth_ == 1) pending_ = fieldForKey(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A value of one of the seven members is being read.
  bool inMember() const { return depth_ == 1 && pending_ != Field::none; }

  bool endMember() {
    if (depth_ == 1) pending_ = Field::none;
    return true;
  }

  bool integer(std::int64_t value) {
    if (!inMember()) return depth_ > 0;
    std::int64_t* target = pending_ == Field::exeVersionCode      ? &out_.ExeVersionCode
                           : pending_ == Field::minExeVersionCode ? &out_.MinExeVersionCode
                                                                  : nullptr;
    if (!target) return false;
    *target = value;
    return endMember();
  }

  // The top-level object, or a value nested in a member that matches no field.
  bool startContainer() {
    if (inMember()) return false;
    ++depth_;
    return true;
  }

  bool endContainer() {
    --depth_;
    return endMember();
  }

  appVersionPayload& out_;
  int depth_ = 0;  // 0 before the top-level object, 1 inside it, more inside an unknown member
  Field pending_ = Field::none;
};

}  // namespace

std::optional<appVersionPayload> decodeAppVersionPayload(std::istream& body) {
  if (!body.rdbuf()) return std::nullopt;
  ValueSizeLimit limited(*body.rdbuf());
  // Lone surrogate escapes and numbers no double holds are valid JSON that the reader
  // refuses: mended, the first reads as U+FFFD and the second as a number with an
  // exponent, skipped outside the fields and refused in an integer field.
  MendedJsonStream mended(limited);
  std::istream limitedBody(&mended);
  appVersionPayload payload;
  PayloadReader reader(payload);
  // Not strict: the parse ends with the first value, and nothing after it is read.
  if (!nlohmann::json::sax_parse(limitedBody, &reader, nlohmann::json::input_format_t::json, false)) {
    return std::nullopt;
  }
  return payload;
}

}  // namespace larkspan
