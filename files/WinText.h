#pragma once

// Windows only: the step between this program's UTF-8 and the system's
// UTF-16, and the long form of a path.

#include <string>
#include <string_view>

namespace WinText {

/// UTF-8 to UTF-16; false when the bytes are not valid UTF-8.
bool WideFromUtf8(std::string_view utf8, std::wstring& wide);
/// UTF-8 to UTF-16, an invalid sequence becoming U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
/// UTF-16 to UTF-8, a lone surrogate becoming U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);
/// Text in the system's ANSI code page to UTF-8.
std::string Utf8FromAnsi(std::string_view ansi);

/// The path made absolute (GetFullPathNameW: "." and ".." resolved, "/"
/// turned to "\"); one in the "\\?\" form, or one the system cannot
/// resolve, as it is.
std::wstring FullPath(const std::wstring& path);

/// The path to give the system for a file: one whose absolute form reaches
/// MAX_PATH is made absolute (GetFullPathNameW: "." and ".." resolved, "/"
/// turned to "\") and given the "\\?\" or "\\?\UNC\" prefix that lifts the
/// limit; a shorter one, or one already in a "\\?\" or "\\.\" form, is
/// given as it is (so "NUL" still names the device).
std::wstring SystemPath(const std::wstring& path);

} // namespace WinText
