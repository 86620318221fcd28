#pragma once

// Valid JSON that nlohmann's reader refuses, rewritten in one pass into text it takes,
// byte for byte the same length so that positions keep their meaning:
// - a \uXXXX escape of a lone UTF-16 surrogate becomes \ufffd, U+FFFD, which is what a
//   browser's own JSON reader turns it into once the text is UTF-8;
// - a number too large for a double ("1e400") becomes "0e0" and spaces: still a number
//   with an exponent, so a reader that refuses those where it needs an integer still
//   refuses it, and one that skips them skips it. Its value is lost.
// Nothing else changes; an invalid text stays invalid where it was.

#include <streambuf>
#include <string>
#include <string_view>

namespace larkspan {

std::string mendJsonText(std::string_view text);

// The same over a stream, for a reader that must not read past the first value: it
// takes from `source` only the bytes it hands on, and looks at (without taking) the byte
// after a number or after an escape of a high surrogate.
class MendedJsonStream : public std::streambuf {
 public:
  explicit MendedJsonStream(std::streambuf& source) : source_(source) {}

 protected:
  int_type underflow() override;

 private:
  std::streambuf& source_;
  std::string piece_;
  bool inString_ = false;
};

}  // namespace larkspan
