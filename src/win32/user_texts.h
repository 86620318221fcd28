#pragma once

// Every text the Windows program shows the user of its own: the start-up prompts, and
// the page their Yes opens, Microsoft's download of the WebView2 Runtime.

#include <string_view>

namespace larkspan {

inline constexpr std::string_view kMissingRuntimeMessage =
    "Máy tính chưa cài Microsoft Edge WebView2 Runtime (thành phần cần thiết để chạy Larkspan).\n\n"
    "Bạn có muốn mở trang tải bản cài chính chủ từ Microsoft ngay không?";
inline constexpr std::string_view kStartFailureMessage =
    "Không thể khởi tạo Microsoft Edge WebView2.\n\n"
    "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để khắc phục không?";
// A start failure of a cause the user can remove: Yes tries again.
inline constexpr std::string_view kDataFolderDeniedMessage =
    "Larkspan không có quyền ghi vào thư mục dữ liệu của mình trên máy tính.\n\n"
    "Hãy kiểm tra quyền truy cập của thư mục này. Bạn có muốn thử lại không?";
inline constexpr std::string_view kDataFolderInUseMessage =
    "Thư mục dữ liệu của Larkspan đang được một chương trình khác sử dụng.\n\n"
    "Hãy đóng chương trình đó. Bạn có muốn thử lại không?";
inline constexpr std::string_view kDiskFullMessage =
    "Ổ đĩa chứa dữ liệu của Larkspan đã hết dung lượng.\n\n"
    "Hãy giải phóng bớt dung lượng ổ đĩa. Bạn có muốn thử lại không?";
// A runtime that is registered but cannot be used: Yes opens its download page.
inline constexpr std::string_view kRuntimeBrokenMessage =
    "Microsoft Edge WebView2 Runtime trên máy tính bị hỏng hoặc chưa được cài đặt đầy đủ.\n\n"
    "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để cài đặt lại không?";
inline constexpr std::string_view kRuntimeDownloadLink = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// A later start whose running copy did not answer within two seconds.
inline constexpr std::string_view kNotAnsweringMessage =
    "Larkspan đang chạy nhưng không phản hồi…\n\n"
    "Hãy đợi một lát rồi mở lại, hoặc đóng cửa sổ Larkspan đang chạy.";

}  // namespace larkspan
