#include "update/app_version_payload.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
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

constexpr int kEnd = JsonByteSource::kEnd;

// The body's bytes, asked of the source a piece at a time and only when the next byte
// is wanted, so that a body of any length costs only this buffer.
class PulledBytes {
 public:
  explicit PulledBytes(PayloadSource& source) : source_(source) {}

  int peek() {
    if (next_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  int get() {
    const int c = peek();
    if (c != kEnd) ++next_;
    return c;
  }
  // Drops the bytes ahead for which `drop` holds, a buffer at a time; whether it dropped
  // any.
  bool dropWhile(bool (*drop)(int)) {
    bool dropped = false;
    while (next_ != end_ || fill()) {
      std::size_t at = next_;
      while (at != end_ && drop(static_cast<unsigned char>(buffer_[at]))) ++at;
      dropped = dropped || at != next_;
      next_ = at;
      if (next_ != end_) break;
    }
    return dropped;
  }

 private:
  bool fill() {
    if (ended_) return false;
    next_ = 0;
    end_ = std::min(source_.read(buffer_, sizeof buffer_), sizeof buffer_);
    ended_ = end_ == 0;
    return !ended_;
  }

  PayloadSource& source_;
  char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// The value without the white space before it, cut off past kMaxValueBytes.
class ValueBytes final : public JsonByteSource {
 public:
  explicit ValueBytes(PulledBytes& body) : body_(body) {}

  int get() override {
    if (!start() || used_ >= kMaxValueBytes) return kEnd;
    const int c = body_.get();
    if (c != kEnd) ++used_;
    return c;
  }
  int peek() override { return !start() || used_ >= kMaxValueBytes ? kEnd : body_.peek(); }

 private:
  static bool isJsonSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Drops the white space once; false when the value must not be read at all.
  bool start() {
    if (started_) return !refused_;
    started_ = true;
    const bool skipped = body_.dropWhile(isJsonSpace);
    // The reader forgives a byte-order mark only as the body's first bytes; after the
    // white space dropped here it must not see one as if it stood first.
    refused_ = skipped && body_.peek() == 0xEF;
    return !refused_;
  }

  PulledBytes& body_;
  std::size_t used_ = 0;
  bool started_ = false;
  bool refused_ = false;
};

// The mended bytes as the JSON reader's input iterator. Moving on only forgets the
// byte; the next is asked for when it is looked at, so that the reader's last byte is
// the last one taken.
class MendedBytes {
 public:
  explicit MendedBytes(MendedJsonReader& reader) : reader_(reader) {}
  int current() {
    if (!loaded_) {
      byte_ = reader_.get();
      loaded_ = true;
    }
    return byte_;
  }
  void next() { loaded_ = false; }

 private:
  MendedJsonReader& reader_;
  int byte_ = kEnd;
  bool loaded_ = false;
};

class MendedBytesIterator {
 public:
  // NOLINTBEGIN(readability-identifier-naming): the names std::iterator_traits reads
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;
  // NOLINTEND(readability-identifier-naming)

  MendedBytesIterator() = default;  // the end
  explicit MendedBytesIterator(MendedBytes& bytes) : bytes_(&bytes) {}

  char operator*() const { return static_cast<char>(bytes_->current()); }
  MendedBytesIterator& operator++() {
    bytes_->next();
    return *this;
  }
  bool operator==(const MendedBytesIterator& other) const { return atEnd() == other.atEnd(); }

 private:
  bool atEnd() const { return bytes_ == nullptr || bytes_->current() == kEnd; }

  MendedBytes* bytes_ = nullptr;
};

class TextSource final : public PayloadSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, text_.size());
    text_.copy(buffer, count);
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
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

std::optional<appVersionPayload> decodeAppVersionPayload(PayloadSource& body) {
  PulledBytes pulled(body);
  ValueBytes value(pulled);
  // Lone surrogate escapes and numbers no double holds are valid JSON that the reader
  // refuses: mended, the first reads as U+FFFD and the second as a number with an
  // exponent, skipped outside the fields and refused in an integer field.
  MendedJsonReader mended(value);
  MendedBytes bytes(mended);
  appVersionPayload payload;
  PayloadReader reader(payload);
  // Not strict: the parse ends with the first value, and nothing after it is read.
  if (!nlohmann::json::sax_parse(MendedBytesIterator(bytes), MendedBytesIterator(), &reader,
                                 nlohmann::json::input_format_t::json, false)) {
    return std::nullopt;
  }
  return payload;
}

std::optional<appVersionPayload> decodeAppVersionPayload(std::string_view body) {
  TextSource source(body);
  return decodeAppVersionPayload(source);
}

}  // namespace larkspan
