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
