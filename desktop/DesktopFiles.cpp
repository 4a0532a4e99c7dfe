#include "desktop/DesktopFiles.h"

#include "files/Exceptions.h"
#include "files/FileApi.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace DesktopFiles {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home)
    return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  throw Exception("Cannot find the home folder: HOME is not set");
}

// The base folders hold only absolute paths; a relative one is ignored.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/')
    return value;
  return HomeFolder() + "/" + fallbackUnderHome;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int code) {
  throw Exception(what + " " + path + ": " + FailureText(EInOutError(code, path)), path);
}

} // namespace

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::optional<std::string> bytes;
  if (const int code = FileApi::ReadWhole(path, bytes))
    Fail("Cannot read", path, code);
  return bytes;
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
  if (const int code = FileApi::ReplaceWhole(path, bytes))
    Fail("Cannot write", path, code);
}

} // namespace DesktopFiles
