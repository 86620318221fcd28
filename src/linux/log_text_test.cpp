#include "linux/log_text.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspan::desktop_linux {
namespace {

TEST(DesktopGErrorText, NamesDomainCodeAndMessageWithLinksCut) {
  struct Case {
    const char* message;
    const char* link;  // the link the failed call was given; "" for none
    const char* described;
  };
  const std::vector<Case> cases = {
      {"Operation not supported", "https://example.test/a?token=s3cret", "g-io-error-quark 15 Operation not supported"},
      // The link as given, and with its escapes undone, as a file name is quoted.
      {"Cannot open https://example.test/a?token=s3cret now", "https://example.test/a?token=s3cret",
       "g-io-error-quark 15 Cannot open https://example.test now"},
      {"No “https://example.test/a b'c”", "https://example.test/a%20b'c",
       "g-io-error-quark 15 No “https://example.test”"},
      // Any other link the message quotes, whatever marks surround it.
      {"Cannot open 'https://other.test/p?token=s3cret' or \"ftp://u:pw@f.test/x\" here", "",
       "g-io-error-quark 15 Cannot open 'https://other.test' or \"ftp://f.test\" here"},
      {"Location “sftp://h.test/home/u/s3cret” not mounted", "",
       "g-io-error-quark 15 Location “sftp://h.test” not mounted"},
      {"a://b://c", "", "g-io-error-quark 15 a://b"},
      {"://nothing before it, then https://x.test/s3cret", "",
       "g-io-error-quark 15 ://nothing before it, then https://x.test"},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, c.message);
    EXPECT_EQ(describeGError(error, c.link), c.described) << c.message;
    g_error_free(error);
  }
  EXPECT_EQ(describeGError(nullptr), "failed, no error given");
}

}  // namespace
}  // namespace larkspan::desktop_linux
