#pragma once

// Every text the Windows program shows the user of its own: the two start-up prompts,
// and the page their Yes opens, Microsoft's download of the WebView2 Runtime.

#include <string_view>

namespace larkspan {

inline constexpr std::string_view kMissingRuntimeMessage =
    "Máy tính chưa cài Microsoft Edge WebView2 Runtime (thành phần cần thiết để chạy Larkspan).\n\n"
    "Bạn có muốn mở trang tải bản cài chính chủ từ Microsoft ngay không?";
inline constexpr std::string_view kStartFailureMessage =
    "Không thể khởi tạo Microsoft Edge WebView2.\n\n"
    "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để khắc phục không?";
inline constexpr std::string_view kRuntimeDownloadLink = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// A later start whose running copy did not answer within two seconds.
inline constexpr std::string_view kNotAnsweringMessage =
    "Larkspan đang chạy nhưng không phản hồi…\n\n"
    "Hãy đợi một lát rồi mở lại, hoặc đóng cửa sổ Larkspan đang chạy.";

}  // namespace larkspan
