#include "base/json_mending.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace larkspan {
namespace {

constexpr int kEnd = JsonByteSource::kEnd;

struct TextSource {
  std::string_view text;
  std::size_t next = 0;
  int get() { return next < text.size() ? static_cast<unsigned char>(text[next++]) : kEnd; }
  int peek() const { return next < text.size() ? static_cast<unsigned char>(text[next]) : kEnd; }
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isNumberByte(int c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `token` is a JSON number whose value no double holds: too large, not too small.
bool overflowsDouble(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && isDigit(token[i])) ++i;
    return i - start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  const std::size_t integerStart = i;
  const std::size_t integerDigits = digits();
  if (integerDigits == 0 || (integerDigits > 1 && token[integerStart] == '0')) return false;
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != token.size()) return false;

  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range either way: the decimal exponent of the first significant digit tells
  // which. Only exponents past +308 overflow and only those below -300 underflow, so a
  // saturated exponent still decides it.
  long long exponent = 0;
  bool negative = false;
  std::size_t pos = token.find_first_of("eE");
  if (pos != std::string_view::npos) {
    ++pos;
    if (token[pos] == '+' || token[pos] == '-') negative = token[pos++] == '-';
    for (; pos < token.size() && exponent < 1'000'000; ++pos) exponent = exponent * 10 + (token[pos] - '0');
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = token.substr(integerStart, token.find_first_of("eE", integerStart) - integerStart);
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  if (whole != "0") return exponent + static_cast<long long>(whole.size()) - 1 > 0;
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  const std::size_t firstSignificant = fraction.find_first_not_of('0');
  return exponent - static_cast<long long>(firstSignificant) - 1 > 0;
}

// Reads the four hex digits of a \u escape; appends what it read to `raw`. -1 when they
// are not four hex digits.
template <class Source>
int readUnit(Source& in, std::string& raw) {
  int unit = 0;
  for (int n = 0; n < 4; ++n) {
    const int c = in.get();
    if (c == kEnd) return -1;
    raw += static_cast<char>(c);
    const int digit = hexValue(c);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr std::string_view kReplacement = "\\ufffd";

// Appends the next piece of mended text (at least one byte) to `out`; false at the end.
// `inString` carries over between pieces.
template <class Source>
bool mendNext(Source& in, bool& inString, std::string& out) {
  const int c = in.get();
  if (c == kEnd) return false;
  if (!inString) {
    if (c == '"') {
      inString = true;
    } else if (c == '-' || isDigit(c)) {
      std::string token(1, static_cast<char>(c));
      while (isNumberByte(in.peek())) token += static_cast<char>(in.get());
      if (overflowsDouble(token)) {
        out += "0e0";
        out.append(token.size() - 3, ' ');
      } else {
        out += token;
      }
      return true;
    }
    out += static_cast<char>(c);
    return true;
  }
  if (c == '"') inString = false;
  out += static_cast<char>(c);
  if (c != '\\') return true;

  const int escaped = in.get();
  if (escaped == kEnd) return true;
  out += static_cast<char>(escaped);
  if (escaped != 'u') return true;
  std::string raw;
  int unit = readUnit(in, raw);
  // A high surrogate may start a pair; a run of them leaves each but the last lone.
  while (true) {
    if (!isHigh(unit) && !isLow(unit)) {
      out += raw;
      return true;
    }
    out.pop_back();
    out.pop_back();
    out += kReplacement;  // for now: undone below when a low surrogate follows
    if (isLow(unit) || in.peek() != '\\') return true;
    in.get();
    out += '\\';
    const int next = in.get();
    if (next == kEnd) return true;
    out += static_cast<char>(next);
    if (next != 'u') return true;
    std::string nextRaw;
    const int nextUnit = readUnit(in, nextRaw);
    if (isLow(nextUnit)) {
      out.resize(out.size() - kReplacement.size() - 2);
      out.append("\\u").append(raw).append("\\u").append(nextRaw);
      return true;
    }
    raw = std::move(nextRaw);
    unit = nextUnit;
  }
}

}  // namespace

std::string mendJsonText(std::string_view text) {
  std::string mended;
  mended.reserve(text.size());
  TextSource in{text};
  bool inString = false;
  while (mendNext(in, inString, mended)) {
  }
  return mended;
}

int MendedJsonReader::get() {
  if (next_ == piece_.size()) {
    piece_.clear();
    next_ = 0;
    if (!mendNext(source_, inString_, piece_)) return kEnd;
  }
  return static_cast<unsigned char>(piece_[next_++]);
}

}  // namespace larkspan
