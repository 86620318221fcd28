/*
 * Checks the string literals twice: against expected texts, and by letting node read them back.
 * The second test builds one program from all its literals, runs it through runNode and compares
 * code points, so a literal that looks right but means something else in JavaScript is caught too.
 */
#include "webview/script_literal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode_text.h"

namespace larkspan {
namespace {

namespace fs = std::filesystem;

// What node prints for a program.
std::string runNode(const std::string& program) {
  const fs::path file = fs::temp_directory_path() / ("quote-readback-" + std::to_string(::getpid()) + ".js");
  std::ofstream(file, std::ios::binary) << program;
  std::string output;
  {
    const std::string command = std::string(LARKSPAN_NODE) + " " + file.string();
    // The pipe is closed at the end of the block, which waits for node before the program file is
    // removed.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buffer;
    // Without a pipe the count is 0 and the output stays empty, which the caller has to check.
    while (std::size_t n = pipe ? std::fread(buffer.data(), 1, buffer.size(), pipe.get()) : 0) {
      output.append(buffer.data(), n);
    }
  }
  fs::remove(file);
  return output;
}

TEST(QuoteScriptString, EscapesByTheQuotingRules) {
  // Inputs with a null character give their length, as a bare literal would end there. "\xFF"
  // stands apart from "a" because the compiler would read `\xFFa` as one longer escape.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"https://app.example", "\"https://app.example\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t\v", "\"\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x07\x01\x1f\x7f", 4), "\"\\x07\\x01\\x1f\\x7f\""},  // \a is no JavaScript escape
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"Vi\u1EC7t Nam \u00D7 \u4E2D", "\"Vi\u1EC7t Nam \u00D7 \u4E2D\""},  // printable letters stay
      {"\U0001F600", "\"\U0001F600\""},                                    // a printable emoji stays
      {"\u0085\u00A0\u00AD\u2028\u2029\u200B\uFEFF\uE000",
       "\"\\u0085\\u00a0\\u00ad\\u2028\\u2029\\u200b\\ufeff\\ue000\""},
      {"\U000E0001", "\"\\udb40\\udc01\""},  // unprintable above U+FFFF: a surrogate pair
      {"\U0010FFFF", "\"\\udbff\\udfff\""},
      {"\xFF"
       "a\xC3",
       "\"\\xffa\\xc3\""},                      // bytes that are not UTF-8
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(quoteScriptString(c.in), c.out) << c.in;
}

// The literal must read back in a real JavaScript engine as the very same characters.
TEST(QuoteScriptString, NodeReadsTheLiteralBackUnchanged) {
  const std::vector<std::u32string> tricky = {
      U"https://app.example",
      U"https://\"quoted\"\\back\\slash",
      U"https://x/\a\b\f\n\r\t\v\x01\x1f\x7f",
      std::u32string(U"nul\0inside", 10),
      U"\u0085\u00A0\u2028\u2029\u200B\uFEFF\uE000 </script><!--",
      U"https://ti\u1EBFng-vi\u1EC7t.example/\U0001F600\U000E0001\U0010FFFF",
      U"'single' `back` ${template}",
  };
  nlohmann::json expected = nlohmann::json::array();
  std::string program = "const got = [";
  for (const auto& text : tricky) {
    std::string utf8;
    nlohmann::json points = nlohmann::json::array();
    // Each text is kept as numbers for the comparison and as UTF-8 for the quoting.
    for (char32_t c : text) {
      points.push_back(static_cast<std::uint32_t>(c));
      appendUtf8(utf8, c);
    }
    expected.push_back(points);
    // The comma after the last literal is harmless: JavaScript adds no element for it.
    program += quoteScriptString(utf8) + ",\n";
  }
  program += "];\nprocess.stdout.write(JSON.stringify(got.map((s) => Array.from(s).map((c) => c.codePointAt(0)))));\n";
  const std::string output = runNode(program);
  ASSERT_FALSE(output.empty()) << "node did not run the literals";
  EXPECT_EQ(nlohmann::json::parse(output), expected);
}

}  // namespace
}  // namespace larkspan
