#pragma once

// Valid JSON that nlohmann's reader refuses, rewritten in one pass into text it takes,
// byte for byte the same length so that positions keep their meaning:
// - a \uXXXX escape of a lone UTF-16 surrogate becomes \ufffd, U+FFFD, which is what a
//   browser's own JSON reader turns it into once the text is UTF-8;
// - a number too large for a double ("1e400") becomes "0e0" and spaces: still a number
//   with an exponent, so a reader that refuses those where it needs an integer still
//   refuses it, and one that skips them skips it. Its value is lost.
// Nothing else changes; an invalid text stays invalid where it was.

#include <cstddef>
#include <string>
#include <string_view>

namespace larkspan {

std::string mendJsonText(std::string_view text);

// Where the mending below takes its bytes from: one at a time, with a look at the next.
class JsonByteSource {
 public:
  static constexpr int kEnd = -1;
  // The next byte (0 to 255), kEnd at the end.
  virtual int get() = 0;
  // The byte get() would give, left to be taken.
  virtual int peek() = 0;

 protected:
  ~JsonByteSource() = default;
};

// The same mending over a source, for a reader that must not read past the first value:
// it takes from `source` only the bytes it hands on, and looks at (without taking) the
// byte after a number or after an escape of a high surrogate.
class MendedJsonReader {
 public:
  explicit MendedJsonReader(JsonByteSource& source) : source_(source) {}
  // The next byte of mended text, JsonByteSource::kEnd at the end.
  int get();

 private:
  JsonByteSource& source_;
  std::string piece_;
  std::size_t next_ = 0;
  bool inString_ = false;
};

}  // namespace larkspan
