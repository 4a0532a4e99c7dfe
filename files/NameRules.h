#pragma once

#include <filesystem>
#include <string>
#include <string_view>

/// Rules for file names that come from outside (a begin line), and the step
/// from this program's UTF-8 paths to the standard library's.
namespace NameRules {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
/// code points past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// Whether Windows gives the file name (one path part) a meaning beyond a
/// plain file in a folder: a device name (CON, PRN, AUX, NUL, CONIN$,
/// CONOUT$, COM0-COM9, LPT0-LPT9, COM and LPT with a superscript 1-3) in any
/// case, before the first dot and trailing spaces; a ':' (an alternate data
/// stream or a drive); one of <>"|?* or a control character; a dot or a
/// space at the end, which Windows would drop. The rule holds on any
/// system, so that a front end can warn before it writes.
bool IsSpecialOnWindows(std::string_view name);

/// Whether a name from a begin line may be written as a plain file in the
/// current folder on this system: not empty, ".", "..", nor holding a NUL;
/// on Windows also not special (IsSpecialOnWindows).
bool IsUsableBeginLineName(std::string_view name);

/// A name as a begin line carries it, as a path of this program: UTF-8 as
/// it is; on Windows a name that is not valid UTF-8 is read in the system's
/// ANSI code page, as older Windows encoders wrote it. Elsewhere the bytes
/// are the name.
std::string FromBeginLine(std::string_view bytes);

/// The one rule for a file name that a text gives: the name as this system
/// reads it (FromBeginLine), without its trailing spaces and tabs, only its
/// part after the last "/" or "\", so
/// that outside text cannot reach out of the destination folder; refused
/// (empty) when that part is empty, "." or "..", holds a NUL, CR or LF, or
/// is not usable here (IsUsableBeginLineName).
std::string NameFromText(std::string_view raw);

/// The path with its last part numbered, for a name that is taken: n
/// before the first dot that is not the name's first character, so that
/// the kind stays last ("archive-1.tar.gz", ".profile-1", "README-1").
/// A run tries n = 1, 2, ... until one is free.
std::string Numbered(std::string_view path, unsigned n);

/// The standard library's path for one of this program's paths, and back.
std::filesystem::path NativePath(const std::string& path);
std::string PathString(const std::filesystem::path& path);

} // namespace NameRules
