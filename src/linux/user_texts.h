#pragma once

// Every text the Linux program shows the user of its own: the start-failure prompt, and
// the page its Yes opens. The engine is linked into the program, so no runtime can be
// missing and that prompt is the only one.

#include <string_view>

namespace larkspan {

inline constexpr std::string_view kStartFailureMessage =
    "Không thể khởi tạo trình duyệt nhúng WebKitGTK.\n\n"
    "Bạn có muốn mở trang hướng dẫn cài đặt WebKitGTK không?";
inline constexpr std::string_view kEngineLink = "https://webkitgtk.org/";
// A later start whose running copy did not answer within two seconds.
inline constexpr std::string_view kNotAnsweringMessage =
    "Larkspan đang chạy nhưng không phản hồi…\n\n"
    "Hãy đợi một lát rồi mở lại, hoặc đóng cửa sổ Larkspan đang chạy.";

}  // namespace larkspan
