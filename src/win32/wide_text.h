#pragma once

// Text at the Win32 boundary: the program's texts are UTF-8, the wide functions take
// UTF-16 with a terminating NUL.

#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// None when the text contains a NUL character, which a NUL-terminated text cannot
// carry. A byte that is not part of a well-formed UTF-8 sequence becomes one U+FFFD;
// so do the bytes of an overlong form, an encoded surrogate and a value past U+10FFFF.
std::optional<std::wstring> toUtf16(std::string_view text);

// A surrogate without its partner becomes U+FFFD.
std::string toUtf8(std::wstring_view text);

}  // namespace larkspan
