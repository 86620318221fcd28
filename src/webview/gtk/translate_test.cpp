/*
 * Checks how GLib errors become the shell's load failures and its log lines. The tests make GError
 * values by hand, with no view or network, pass them to the translating functions and free them
 * afterwards. One test walks a table of domain and code pairs; the other compares whole lines, or
 * looks for what a line must lack and what it must keep.
 */
#include <gtest/gtest.h>

#include "webview/gtk/webkit_window.h"

namespace larkspan {
namespace {

// One row of the table: the error to build and the answer due. An empty `expected` means that the
// load does not count as failed.
struct LoadFailureCase {
  const char* fault;  // what a wrong answer would do
  GQuark domain;
  int code;
  std::optional<LoadFailure> expected;
};

TEST(TranslateLoadFailure, StopsAreNoFailureAndEachNetworkFaultHasItsName) {
  const LoadFailureCase cases[] = {
      {"a new navigation would show the connection page", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
       std::nullopt},
      {"a cancelled socket would show the connection page", G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {"a download would count as a failed page", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
      {"a download error would count as a failed page", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK,
       std::nullopt},
      {"a bad certificate would be retried as an outage", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
       LoadFailure::secureConnectionFailed},
      {"no DNS would be called a server fault", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::noNetwork},
      {"no route would be called a server fault", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::noNetwork},
      {"an unreachable host would be called a server fault", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE,
       LoadFailure::noNetwork},
      {"a refused connection would be dropped", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED,
       LoadFailure::serverNotAnswering},
      {"a transport failure would be dropped", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT,
       LoadFailure::serverNotAnswering},
  };
  for (const LoadFailureCase& c : cases) {
    // The text is arbitrary: the translation looks at the domain and the code.
    GError* error = g_error_new_literal(c.domain, c.code, "failed");
    EXPECT_EQ(translateLoadFailure(error), c.expected) << c.fault;
    g_error_free(error);
  }
  // Null has no row of its own, since the loop builds an error from each.
  EXPECT_EQ(translateLoadFailure(nullptr), std::nullopt);
}

TEST(DescribeGError, NamesDomainCodeAndMessageButNoLinkPathOrQuery) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such file");
  EXPECT_EQ(describeGError("window icon", error), "window icon: g-io-error-quark 1 No such file");
  g_error_free(error);

  // Two cuts meet here. The address is reduced to its scheme and host; b?c=d is no link, so
  // describeGError itself turns it into b?... and skips up to the closing quote.
  error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                              "Cannot open 'https://example.test/a?token=s3cret&x=1' or \"b?c=d\" here");
  const std::string line = describeGError("link", error);
  EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_EQ(line.find("c=d"), std::string::npos) << line;
  EXPECT_EQ(line.find("/a"), std::string::npos) << line;
  EXPECT_NE(line.find("'https://example.test'"), std::string::npos) << line;
  EXPECT_NE(line.find("\"b?...\""), std::string::npos) << line;
  // The words after a cut are kept: skipping ends at the quote, not at the end of the message.
  EXPECT_NE(line.find(" here"), std::string::npos) << line;
  g_error_free(error);

  EXPECT_EQ(describeGError("x", nullptr), "x: failed, no error given");
}

}  // namespace
}  // namespace larkspan
