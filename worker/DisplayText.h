#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace DisplayText {

/// The longest text ForDisplay gives, before its "...".
inline constexpr size_t MaxBytes = 256;

/// A path or name from outside (a file system, a begin line) made safe to
/// show in a message: bytes 0x00 to 0x1F and 0x7F, the C1 controls (U+0080
/// to U+009F), the bidirectional controls (U+202A to U+202E, U+2066 to
/// U+2069) and bytes that are no valid UTF-8 are shown as \xNN, each byte;
/// everything else stays as it is. A text longer than MaxBytes is cut on a
/// character's boundary and followed by "...".
std::string ForDisplay(std::string_view text);

} // namespace DisplayText
