#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CommandLine {

/// What the program prints to standard output, exiting with 0, instead of
/// opening its window: the usage for "-h" or "--help", the version for "-V"
/// or "--version", as the first argument. Nothing for any other command
/// line: the window opens and takes its first argument as a path.
std::optional<std::string> InfoRequest(const std::vector<std::string>& Arguments);

} // namespace CommandLine
