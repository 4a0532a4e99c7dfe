#pragma once

// What the window looks up about a file before any run, one implementation
// file per system (FileProbePosix.cpp).

#include <cstddef>
#include <optional>
#include <string>

namespace FileProbe {

/// Up to Size bytes from the start of a regular file. Nothing for anything
/// else (a folder, a pipe, a device) or a file that cannot be read; the
/// open never waits, whatever Path names.
std::optional<std::string> ReadStart(const std::string& Path, size_t Size);

/// True when anything has the name Path: a file, a folder, a link (also one
/// that leads nowhere).
bool NameExists(const std::string& Path);

} // namespace FileProbe
