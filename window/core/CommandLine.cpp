#include "window/core/CommandLine.h"

#include "worker/Version.h"

namespace {

constexpr const char* Usage =
    "Usage: ombrel [FILE]\n"
    "       ombrel --help | --version\n"
    "\n"
    "Opens the Ombrel window. An existing FILE becomes the source (an encoded\n"
    "one also names the file it decodes to as the destination); any other\n"
    "FILE names the destination.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n";

} // namespace

std::optional<std::string> CommandLine::InfoRequest(const std::vector<std::string>& Arguments) {
  if (Arguments.empty())
    return std::nullopt;
  const std::string& first = Arguments.front();
  if (first == "-h" || first == "--help")
    return Usage;
  if (first == "-V" || first == "--version")
    return std::string("ombrel ") + OmbrelVersion + "\n";
  return std::nullopt;
}
