#include "linux/log_text.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/link_for_log.h"

namespace larkspan::desktop_linux {
namespace {

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string describeGError(const GError* error, std::string_view link) {
  if (error == nullptr) return "failed, no error given";
  std::string message = error->message != nullptr ? error->message : "";
  if (!link.empty()) {
    const std::string shown = linkForLog(link);
    replaceAll(message, link, shown);
    // A message may quote the link as a file name, its escapes undone.
    if (gchar* unescaped = g_uri_unescape_string(std::string(link).c_str(), nullptr)) {
      replaceAll(message, unescaped, shown);
      g_free(unescaped);
    }
  }
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code) + " " +
         cutLinksForLog(std::move(message));
}

}  // namespace larkspan::desktop_linux
