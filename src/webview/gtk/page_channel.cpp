#include "webview/gtk/page_channel.h"

#include <cstring>

namespace larkspan {
namespace {

constexpr char kCallFormat[] = "(sbs)";

// The bytes of the width GVariant gives a container's framing offsets: the narrowest
// in which the container's whole size fits.
std::size_t offsetWidth(std::size_t body) {
  if (body + 1 <= G_MAXUINT8) return 1;
  if (body + 2 <= G_MAXUINT16) return 2;
  if (body + 4 <= G_MAXUINT32) return 4;
  return 8;
}

}  // namespace

// Written in GVariant's serialised form at once: a call is made for every message the
// page sends, and the builder's format parsing and the tree that the message then
// flattens cost more than the call's own work. The form of "(sbs)": the URL and its
// NUL, one byte for the flag, the text and its NUL, then the URL's end as the one
// framing offset, little-endian, in the width the whole needs.
GVariant* pageCallParameters(const char* url, bool topFrame, const char* text) {
  if (!g_utf8_validate(url, -1, nullptr) || !g_utf8_validate(text, -1, nullptr)) return nullptr;
  const std::size_t urlEnd = std::strlen(url) + 1;
  const std::size_t body = urlEnd + 1 + std::strlen(text) + 1;
  const std::size_t width = offsetWidth(body);
  auto* bytes = static_cast<guint8*>(g_malloc(body + width));
  std::memcpy(bytes, url, urlEnd);
  bytes[urlEnd] = topFrame ? 1 : 0;
  std::memcpy(bytes + urlEnd + 1, text, body - urlEnd - 1);
  for (std::size_t i = 0; i < width; ++i) bytes[body + i] = static_cast<guint8>((urlEnd >> (8 * i)) & 0xff);
  return g_variant_new_from_data(G_VARIANT_TYPE(kCallFormat), bytes, body + width, FALSE, g_free, bytes);
}

std::optional<PageCall> readPageCall(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallFormat))) return std::nullopt;
  const gchar* url = nullptr;
  gboolean topFrame = FALSE;
  const gchar* text = nullptr;
  g_variant_get(parameters, "(&sb&s)", &url, &topFrame, &text);
  return PageCall{url, topFrame != FALSE, text};
}

}  // namespace larkspan
