#pragma once

// Every text the portable core shows the user of its own. The platforms' texts are in
// linux/user_texts.h and win32/user_texts.h.

#include <string_view>

namespace larkspan {

// The update offer's question: the version name, then the platform's name, in place of
// the two %s.
inline constexpr std::string_view kUpdateOfferFormat =
    "Đã có phiên bản Larkspan v%s cho %s.\n\nMở trình duyệt để tải bản cập nhật ngay?";
// The version name in the offer when the server gave none.
inline constexpr std::string_view kUnnamedVersion = "mới";

}  // namespace larkspan
