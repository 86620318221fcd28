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

// The questions before a page of the application uses a part of the computer, one per
// kind of permission.
inline constexpr std::string_view kCameraQuestion = "Larkspan muốn sử dụng camera của máy tính.\n\nCho phép?";
inline constexpr std::string_view kMicrophoneQuestion = "Larkspan muốn sử dụng micrô của máy tính.\n\nCho phép?";
inline constexpr std::string_view kLocationQuestion = "Larkspan muốn biết vị trí của máy tính.\n\nCho phép?";
inline constexpr std::string_view kClipboardReadQuestion =
    "Larkspan muốn đọc nội dung đã sao chép trên máy tính.\n\nCho phép?";
inline constexpr std::string_view kOtherPermissionQuestion =
    "Larkspan muốn sử dụng một tính năng khác của máy tính.\n\nCho phép?";

// The bar over a page of another site in the window: after the origin of a plain http
// site, and its button back to the application.
inline constexpr std::string_view kInsecureSiteNote = "không bảo mật";
inline constexpr std::string_view kReturnToAppLabel = "Quay lại Larkspan";

// A finished download, in the window's notice: the file's name in place of the %s.
inline constexpr std::string_view kDownloadSavedFormat = "Đã tải xuống %s";
inline constexpr std::string_view kOpenDownloadFolderLabel = "Mở thư mục";
// The name of a download whose suggested name leaves nothing usable.
inline constexpr std::string_view kUnnamedDownload = "tệp tải xuống";

}  // namespace larkspan

// The connection page, shown in place of a page that could not be loaded or kept alive.
inline constexpr std::string_view kConnectionHeading = "Không thể kết nối tới máy chủ Larkspan";
inline constexpr std::string_view kNoNetworkText =
    "Máy tính của bạn đang mất kết nối mạng. Larkspan sẽ tự kết nối lại khi có mạng.";
inline constexpr std::string_view kServerNotAnsweringText = "Máy chủ chưa phản hồi. Larkspan sẽ tự thử lại.";
inline constexpr std::string_view kSecureConnectionFailedText =
    "Không thể thiết lập kết nối an toàn tới máy chủ. Hãy kiểm tra ngày giờ của máy tính hoặc mạng đang dùng.";
inline constexpr std::string_view kPageStoppedText = "Trang đã dừng bất ngờ.";
// The seconds until the next retry in place of the %d.
inline constexpr std::string_view kRetryCountdownFormat = "Tự thử lại sau %d giây";
inline constexpr std::string_view kRetryNowLabel = "Thử lại ngay";

// The question when the page has stopped answering.
inline constexpr std::string_view kPageHungQuestion = "Trang không phản hồi.\n\nBạn có muốn tải lại trang không?";
