#pragma once

// The desktop settings Ombrel keeps: where the user's configuration and data
// folders are, and the two steps taken on their files, through the file
// layer (FileApi::ReadWhole and FileApi::ReplaceWhole). Failures are
// Exceptions naming the file and the cause.

#include <optional>
#include <string>

namespace DesktopFiles {

/// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative.
std::string ConfigHome();
/// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
std::string DataHome();

/// The whole file, or nothing when no file is at the path. Any other failure
/// (a folder in its place, no leave to read, an I/O error) raises.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Puts bytes in place of the file whole, or raises and leaves it as it
/// was: the bytes go to a new file beside it that then takes its place. A
/// symlink at the path is followed, so a linked settings file stays
/// linked; missing folders are made; an existing file keeps its
/// permissions.
void ReplaceFile(const std::string& path, const std::string& bytes);

} // namespace DesktopFiles
