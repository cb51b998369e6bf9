// UTF-8 and UTF-16 conversion, where the Windows calls took wide text. Invalid input (a lone surrogate,
// a malformed UTF-8 sequence) becomes U+FFFD, so nothing is dropped silently. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace platform
