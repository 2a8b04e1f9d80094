#pragma once
// Serial number strings arrive as UTF-8 from both backends; the link keeps
// them as UTF-16, as the serial number buffers of the units did.

#include <optional>
#include <string>
#include <string_view>

enum class InvalidUtf8 {
    Reject,   // the whole text is refused
    Replace,  // each byte that starts no valid sequence becomes U+FFFD
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to
// UTF-16. nullopt only with InvalidUtf8::Reject, for malformed text.
std::optional<std::u16string> DecodeUtf8(std::string_view text, InvalidUtf8 invalid);
