/*
 * Packs a page's call into a GVariant tuple and reads it back, both against one type string.
 */
#include "webview/gtk/page_channel.h"

namespace larkspan {
namespace {

constexpr char kCallFormat[] = "(sbs)";

}  // namespace

GVariant* pageCallParameters(const char* url, bool topFrame, const char* text) {
  if (!g_utf8_validate(url, -1, nullptr) || !g_utf8_validate(text, -1, nullptr)) return nullptr;
  return g_variant_new(kCallFormat, url, topFrame ? TRUE : FALSE, text);
}

std::optional<PageCall> readPageCall(GVariant* parameters) {
  // Checked first, because g_variant_get returns no error for a mismatched type.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallFormat))) return std::nullopt;
  const gchar* url = nullptr;
  gboolean topFrame = FALSE;
  const gchar* text = nullptr;
  // `&` borrows the strings: nothing to free here, and the views last only while `parameters`
  // does.
  g_variant_get(parameters, "(&sb&s)", &url, &topFrame, &text);
  return PageCall{url, topFrame != FALSE, text};
}

}  // namespace larkspan
