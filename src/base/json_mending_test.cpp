/*
 * Holds the two ways of mending, a whole text at once and byte by byte through a reader, to the
 * same tables of expected results. Each case goes through mendJsonText and through
 * mendThroughReader, which drains a MendedJsonReader over a TextBytes into a string. The last test
 * stops reading part way instead and compares the source's own count, since a reader that runs
 * ahead would still give the right text.
 */
#include "base/json_mending.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

// A text as a source; counts the bytes taken from it.
class TextBytes final : public JsonByteSource {
 public:
  // Keeps a view, not a copy, so the text must outlive the source.
  explicit TextBytes(std::string_view text) : text_(text) {}
  // The cast keeps byte 0xFF at 255; as a signed char it would be -1, the same as kEnd.
  int get() override { return taken_ < text_.size() ? static_cast<unsigned char>(text_[taken_++]) : kEnd; }
  int peek() override { return taken_ < text_.size() ? static_cast<unsigned char>(text_[taken_]) : kEnd; }
  std::size_t taken() const { return taken_; }

 private:
  std::string_view text_;
  std::size_t taken_ = 0;
};

// Read back through the reader, one byte at a time, as a JSON reader takes it.
std::string mendThroughReader(const std::string& text) {
  TextBytes source(text);
  MendedJsonReader mended(source);
  std::string out;
  // The value stays an int until it has been compared with kEnd, and is narrowed only afterwards.
  for (int c = mended.get(); c != JsonByteSource::kEnd; c = mended.get()) out += static_cast<char>(c);
  return out;
}

TEST(MendJsonText, RewritesOnlyLoneSurrogatesAndOverflowingNumbers) {
  const struct {
    std::string_view in;
    std::string_view out;
    // Printed when the case fails, so it is worded as what went wrong.
    std::string_view fault;
  } cases[] = {
      {R"("\ud83d")", R"("\ufffd")", "a lone high surrogate kept"},
      {R"("\uDE00x")", R"("\ufffdx")", "a lone low surrogate kept"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")", "a pair broken"},
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")", "a pair's letter case changed"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")", "a high surrogate before a pair taken into it"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")", "a low then a high read as a pair"},
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")", "the escape after a lone high surrogate lost"},
      {R"("\ud83d\n")", R"("\ufffd\n")", "the short escape after a lone high surrogate lost"},
      {R"("\ud83d\\ude00")", R"("\ufffd\\ude00")", "an escaped backslash read as the start of an escape"},
      {R"("\\ud83d")", R"("\\ud83d")", "text after an escaped backslash read as an escape"},
      {R"("\\\ud83d")", R"("\\\ufffd")", "an escape after an escaped backslash missed"},
      {R"("\ud83d\"")", R"("\ufffd\"")", "an escaped quote after a surrogate ended the string"},
      {R"("\u00e9\u0000")", R"("\u00e9\u0000")", "an ordinary escape changed"},
      {R"(["1e400"])", R"(["1e400"])", "a number inside a string rewritten"},
      {R"(["a\"1e400"])", R"(["a\"1e400"])", "an escaped quote read as the end of a string"},
      {R"([01e400,1e400.5,1e400e1])", R"([01e400,1e400.5,1e400e1])", "a malformed number made valid"},
      {R"("\ud83)", R"("\ud83)", "a cut-off escape changed"},
      {R"("\ud83d)", R"("\ufffd)", "a lone surrogate at the end of the text kept"},
      {R"("\ud83d\u12")", R"("\ufffd\u12")", "a short escape after a high surrogate changed"},
      {"", "", "an empty text changed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mendJsonText(c.in), c.out) << c.fault << ": " << c.in;
    EXPECT_EQ(mendThroughReader(std::string(c.in)), c.out) << "through the reader: " << c.fault << ": " << c.in;
  }

  // Numbers, each alone in an array: rewritten to 0e0 and spaces when too large.
  const struct {
    std::string_view number;
    // Turns on the value, not on the exponent as written: 0.001e311 is 1e308 and fits, while
    // 0.001e312 is 1e309 and does not.
    bool tooLarge;
    std::string_view fault;
  } numbers[] = {
      {"1e400", true, "a number too large for a double kept"},
      {"-1.5E+309", true, "a negative number too large kept"},
      {"1797693134862315807937289714053034150799341327710386104398683616e245", true,
       "just past the largest double kept"},
      {"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953"
       "514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236"
       "903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
       false, "the largest double, written out, taken as too large"},
      {"1e99999999999999999999", true, "a huge exponent missed"},
      {"1e308", false, "a large double taken as too large"},
      {"0.001e311", false, "a large double with a fraction taken as too large"},
      {"0.001e312", true, "a fraction too large missed"},
      {"1e-400", false, "a number too small taken as too large"},
      {"0.0000e999999", false, "zero taken as too large"},
      {"-0", false, "minus zero changed"},
  };
  for (const auto& n : numbers) {
    const std::string text = "[" + std::string(n.number) + "]";
    // The length must not change: 1e400 has five characters and becomes 0e0 with two spaces. The
    // subtraction cannot wrap, as the shortest number that overflows has five characters. The
    // closing bracket shows that what follows the number keeps its place.
    const std::string expected = n.tooLarge ? "[0e0" + std::string(n.number.size() - 3, ' ') + "]" : text;
    EXPECT_EQ(mendJsonText(text), expected) << n.fault << ": " << n.number;
    EXPECT_EQ(mendThroughReader(text), expected) << "through the reader: " << n.fault << ": " << n.number;
  }
}

TEST(MendedJsonReader, TakesNoMoreThanTheReaderWould) {
  // After a whole value's last byte nothing more is taken, not even after a number,
  // whose end is only looked at.
  const struct {
    std::string_view text;
    // How many bytes are asked for: the length of the first value, so reading stops just before
    // "tail".
    std::size_t handedOn;
    std::size_t taken;
  } cases[] = {
      {R"({"a":"\ud83d"}tail)", 14, 14},
      {R"({"a":[1]}tail)", 9, 9},
      {"1e400tail", 5, 5},
  };
  for (const auto& c : cases) {
    TextBytes source(c.text);
    MendedJsonReader mended(source);
    // For 1e400 the first call takes all five bytes and peeks at the "t"; the other four calls are
    // served from the mended piece and leave the count at 5.
    for (std::size_t i = 0; i < c.handedOn; ++i) mended.get();
    EXPECT_EQ(source.taken(), c.taken) << c.text;
  }
}

}  // namespace
}  // namespace larkspan
