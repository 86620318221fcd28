#include "webview/gtk/page_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

// What the window gets: the parameters after the trip between the processes, read
// from their bytes as a message from another process is.
GVariant* carried(GVariant* parameters) {
  g_variant_ref_sink(parameters);
  GBytes* bytes = g_variant_get_data_as_bytes(parameters);
  GVariant* read = g_variant_ref_sink(g_variant_new_from_bytes(g_variant_get_type(parameters), bytes, FALSE));
  g_bytes_unref(bytes);
  g_variant_unref(parameters);
  return read;
}

TEST(PageChannel, ACallArrivesWithTheSenderTheExtensionGaveWhateverItsTextHolds) {
  struct Case {
    const char* url;
    bool topFrame;
    const char* text;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47615/features", true, R"({"id":0,"name":"teskSplashComplete","args":[]})"},
      // A text that looks like another sender's line stays the text.
      {"https://news.example/", true, "{\"id\":0}\nhttp://127.0.0.1:47615/features"},
      {"", false, "{\"id\":0,\"name\":\"teskOpenExternal\",\"args\":[\"https://example.com/\xc4\x91\"]}"},
      {"about:blank", true, ""},
  };
  for (const Case& c : cases) {
    GVariant* parameters = pageCallParameters(c.url, c.topFrame, c.text);
    ASSERT_NE(parameters, nullptr) << c.text;
    GVariant* read = carried(parameters);
    const std::optional<PageCall> call = readPageCall(read);
    ASSERT_TRUE(call) << c.text;
    EXPECT_EQ(call->url, c.url);
    EXPECT_EQ(call->topFrame, c.topFrame);
    EXPECT_EQ(call->text, c.text);
    g_variant_unref(read);
  }
}

TEST(PageChannel, TextsAMessageCannotCarryAreRefusedAndOtherShapesAreNoCall) {
  // Not UTF-8: a message would refuse it with a warning and no call at all.
  EXPECT_EQ(pageCallParameters("https://a.example/", true, "\xff\xfe"), nullptr);
  EXPECT_EQ(pageCallParameters("https://a.example/\xc3", true, "{}"), nullptr);

  EXPECT_FALSE(readPageCall(nullptr));
  for (const char* text : {"'a call'", "('https://a.example/', 'a call')", "('https://a.example/', 1, 'a call')",
                           "('https://a.example/', true, 'a call', 'more')", "(true, 'https://a.example/', 'x')"}) {
    GVariant* other = g_variant_ref_sink(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));
    ASSERT_NE(other, nullptr) << text;
    EXPECT_FALSE(readPageCall(other)) << text;
    g_variant_unref(other);
  }
}

}  // namespace
}  // namespace larkspan
