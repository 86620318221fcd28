#include "web/splash_page.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_identity.h"

namespace larkspan {
namespace {

constexpr std::string_view kPlaceholder = "__TESK_ORIGIN__";
// The size of the page this one replaces; the artwork is meant to be far leaner.
constexpr std::size_t kReferencePageSize = 578943;

std::vector<std::size_t> positionsOf(std::string_view text, std::string_view needle) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    found.push_back(at);
  }
  return found;
}

// The value of every attribute name="..." in the page, in order.
std::vector<std::string_view> attributeValues(std::string_view page, std::string_view name) {
  std::vector<std::string_view> values;
  const std::string opener = " " + std::string(name) + "=\"";
  for (std::size_t at : positionsOf(page, opener)) {
    const std::size_t start = at + opener.size();
    values.push_back(page.substr(start, page.find('"', start) - start));
  }
  return values;
}

// The text between the first `before` and the next `after`, or nothing.
std::optional<std::string_view> between(std::string_view text, std::string_view before, std::string_view after) {
  const std::size_t open = text.find(before);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + before.size();
  const std::size_t close = text.find(after, start);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(start, close - start);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>(group >> 8));
    if (pad < 1) out.push_back(static_cast<char>(group));
  }
  return out;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
};

// Walks the chunks of a whole PNG file, checking lengths and CRCs; the header if it is sound.
std::optional<PngHeader> readPng(std::string_view png) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (png.substr(0, kSignature.size()) != kSignature) return std::nullopt;
  std::size_t at = kSignature.size();
  std::optional<PngHeader> header;
  bool sawData = false;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = bigEndian32(png, at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string_view kind = png.substr(at + 4, 4);
    const std::string_view body = png.substr(at + 8, length);
    if (crc32(png.substr(at + 4, 4 + length)) != bigEndian32(png, at + 8 + length)) return std::nullopt;
    at += 12 + length;
    if (!header) {
      if (kind != "IHDR" || length != 13) return std::nullopt;
      header = PngHeader{bigEndian32(body, 0), bigEndian32(body, 4), static_cast<unsigned char>(body[8]),
                         static_cast<unsigned char>(body[9]), static_cast<unsigned char>(body[12])};
    } else if (kind == "IDAT") {
      sawData = true;
    } else if (kind == "IEND") {
      return sawData && at == png.size() ? header : std::nullopt;
    }
  }
  return std::nullopt;
}

TEST(SplashPageTemplate, IsOneUtf8DocumentMarkedGeneratedInVietnamese) {
  const std::string_view page = splashPageTemplate();
  EXPECT_TRUE(isValidUtf8(page));
  ASSERT_TRUE(page.starts_with("<!DOCTYPE html>\n"));

  const std::string_view second = between(page, "\n", "\n").value_or("");
  EXPECT_TRUE(second.starts_with("<!-- generated from src/web by assemble_splash.py")) << second;
  EXPECT_NE(second.find("do not edit"), std::string_view::npos) << second;
  EXPECT_TRUE(second.ends_with("-->")) << second;

  EXPECT_EQ(positionsOf(page, "<html").size(), 1u);
  EXPECT_NE(page.find("<html lang=\"vi\">"), std::string_view::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string_view::npos);

  // The stage is labelled with the title's text, the two names joined by " × ".
  const std::string_view title = between(page, "<title>", "</title>").value_or("");
  EXPECT_EQ(title, "Larkspan × TESK");
  EXPECT_EQ(between(page, "class=\"stage\" role=\"presentation\" aria-label=\"", "\"").value_or(""), title);

  // One inline style sheet, one inline script, at the end of the body.
  EXPECT_EQ(positionsOf(page, "<style>").size(), 1u);
  EXPECT_EQ(positionsOf(page, "<script").size(), 1u);
  const std::size_t scriptEnd = page.find("</script>");
  ASSERT_NE(scriptEnd, std::string_view::npos);
  EXPECT_GT(page.find("<script>"), page.find("class=\"progress-bar\""));
  EXPECT_EQ(page.substr(scriptEnd), "</script>\n</body>\n</html>\n");
}

TEST(SplashPageTemplate, PaintsThePageAndTheStageInTheShellBackground) {
  // The style sheet spells the colour itself; a page that drifted from the shell's
  // colour would flash a seam between the window and the splash.
  const std::string_view style = between(splashPageTemplate(), "<style>", "</style>").value_or("");
  for (std::string_view selector : {"html,\nbody {", ".stage {"}) {
    const std::string_view rule = between(style, selector, "}").value_or("");
    EXPECT_EQ(between(rule, "\n  background: ", ";").value_or(""), kShellBackgroundCss) << selector;
  }
}

// The origin is in the page's security policy, the one place the page may send a request
// to, and in the preconnect link, whose address the warm-up request takes.
TEST(SplashPageTemplate, HoldsThePlaceholderInThePolicyAndThePreconnectLinkOnly) {
  const std::string_view page = splashPageTemplate();
  const std::vector<std::size_t> at = positionsOf(page, kPlaceholder);
  ASSERT_EQ(at.size(), 2u);

  const std::string_view policy = "connect-src __TESK_ORIGIN__; ";
  EXPECT_EQ(page.find(policy), at[0] - policy.find(kPlaceholder));
  const std::string_view link = "<link rel=\"preconnect\" href=\"__TESK_ORIGIN__\">";
  EXPECT_EQ(page.find(link), at[1] - link.find(kPlaceholder));
  EXPECT_LT(at[1], page.find("</head>"));

  const std::string_view warmUp =
      "var origin = document.querySelector('link[rel=\"preconnect\"]').getAttribute('href');\n"
      "    fetch(origin + '/api/health', { mode: 'no-cors' })";
  EXPECT_GT(page.find(warmUp), page.find("<script>"));
  EXPECT_NE(page.find(warmUp), std::string_view::npos);
}

// The policy comes first in the head, before anything it governs, and allows the page's
// inline script and style by hash alone.
TEST(SplashPageTemplate, LocksItselfDownBeforeItsFirstStyleOrScript) {
  const std::string_view page = splashPageTemplate();
  const std::string_view start = "<meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" content=\"";
  const std::size_t meta = page.find(start);
  ASSERT_NE(meta, std::string_view::npos);
  EXPECT_LT(meta, page.find("<style>"));
  EXPECT_LT(meta, page.find("<link"));
  const std::string_view content = page.substr(meta + start.size(),
                                               page.find('"', meta + start.size()) - meta - start.size());
  EXPECT_TRUE(content.starts_with("default-src 'none'; script-src 'sha256-")) << content;
  for (const std::string_view directive :
       {"; style-src 'sha256-", "; img-src data:; ", "; base-uri 'none'; form-action 'none'"})
    EXPECT_NE(content.find(directive), std::string_view::npos) << directive;
  EXPECT_EQ(content.find("unsafe"), std::string_view::npos);
  EXPECT_EQ(content.find('*'), std::string_view::npos);
}

TEST(SplashPageTemplate, CarriesBothLogosAsInlinePngWithAlphaOfTheirExactSize) {
  struct Case {
    std::string_view imageClass;
    std::string_view alt;
    std::uint32_t width;
    std::uint32_t height;
  };
  constexpr std::array kCases{
      Case{"logo-lk", "Larkspan", 466, 512},
      Case{"logo-tesk", "TESK", 814, 512},
  };
  const std::string_view page = splashPageTemplate();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.imageClass);
    const std::string opener = "<img class=\"" + std::string(c.imageClass) + "\" src=\"data:image/png;base64,";
    const std::optional<std::string_view> encoded = between(page, opener, "\"");
    ASSERT_TRUE(encoded.has_value());
    const std::optional<std::string> png = decodeBase64(*encoded);
    ASSERT_TRUE(png.has_value());
    const std::optional<PngHeader> header = readPng(*png);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->bitDepth, 8);
    EXPECT_EQ(header->colourType, 6);  // RGBA: the logos stand on the page's own background
    EXPECT_EQ(header->interlace, 0);
    const std::string rest = std::string(opener) + std::string(*encoded) + "\" alt=\"" + std::string(c.alt) + "\"";
    EXPECT_NE(page.find(rest), std::string_view::npos);
  }
}

TEST(SplashPageTemplate, LoadsNothingFromElsewhere) {
  const std::string_view page = splashPageTemplate();
  const std::vector<std::string_view> sources = attributeValues(page, "src");
  EXPECT_EQ(sources.size(), 2u);
  for (std::string_view src : sources) EXPECT_TRUE(src.starts_with("data:image/png;base64,")) << src.substr(0, 40);
  for (std::string_view href : attributeValues(page, "href")) EXPECT_EQ(href, kPlaceholder);
  for (std::string_view absent :
       {"http:", "https:", "url(", "@import", "srcset", "<link rel=\"stylesheet\"", "<iframe", "<object", "<embed"}) {
    EXPECT_EQ(page.find(absent), std::string_view::npos) << absent;
  }
}

TEST(SplashPageTemplate, IsFarSmallerThanTheReferencePage) {
  EXPECT_LT(splashPageTemplate().size(), kReferencePageSize / 5);
}

// Each occurrence becomes the origin and nothing else changes, whatever the origin holds.
TEST(PrepareSplashPage, ReplacesBothPlaceholdersOfTheRealPageVerbatim) {
  const std::string_view page = splashPageTemplate();
  const std::vector<std::size_t> at = positionsOf(page, kPlaceholder);
  ASSERT_EQ(at.size(), 2u);
  for (std::string_view origin : {
           "https://app.larkspan.example", "http://127.0.0.1:47615", "",
           "https://x.example/\"'<>&$1\\n%s",  // no escaping: the origin is trusted build input
           "__TESK_ORIGIN__",                  // text already put in is not searched again
       }) {
    SCOPED_TRACE(origin);
    std::string expected(page.substr(0, at[0]));
    expected += origin;
    expected += page.substr(at[0] + kPlaceholder.size(), at[1] - at[0] - kPlaceholder.size());
    expected += origin;
    expected += page.substr(at[1] + kPlaceholder.size());
    const std::string prepared = prepareSplashPage(page, origin);
    EXPECT_TRUE(prepared == expected);
    EXPECT_NE(prepared.find("href=\"" + std::string(origin) + "\">"), std::string::npos);
    EXPECT_NE(prepared.find("connect-src " + std::string(origin) + "; "), std::string::npos);
  }
}

TEST(PrepareSplashPage, ReplacesEveryWholePlaceholderAndNothingElse) {
  struct Case {
    std::string_view page;
    std::string_view expected;
  };
  constexpr std::array kCases{
      Case{"", ""},
      Case{"no placeholder here", "no placeholder here"},
      Case{"__TESK_ORIGIN__", "O"},
      Case{"__TESK_ORIGIN____TESK_ORIGIN__", "OO"},  // adjacent ones both go
      Case{"a__TESK_ORIGIN__b__TESK_ORIGIN__c", "aObOc"},
      Case{"___TESK_ORIGIN__", "_O"},              // a leading extra underscore stays
      Case{"__TESK_ORIGIN_", "__TESK_ORIGIN_"},    // a cut-short one is not a placeholder
      Case{"__tesk_origin__", "__tesk_origin__"},  // case matters
      Case{"×__TESK_ORIGIN__×", "×O×"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(prepareSplashPage(c.page, "O"), c.expected) << c.page;
  }
}

}  // namespace
}  // namespace larkspan
