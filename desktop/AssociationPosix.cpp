// Where the association lives on POSIX systems: the hive files, then the
// desktop entry and mimeapps.list that file managers follow.
#include "desktop/Association.h"

#include "desktop/DesktopFiles.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace Association {

std::string OwnExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      throw Exception(std::string("Cannot find the program's own path: ") +
                          std::strerror(errno),
                      "/proc/self/exe");
    if (static_cast<size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

void WriteIfChanged(const std::string& path, const std::string& bytes) {
  const auto old = DesktopFiles::ReadWholeFile(path);
  if (!old || *old != bytes)
    DesktopFiles::ReplaceFile(path, bytes);
}

} // namespace

void InstallDesktopAssociation(const std::string& exePath) {
  const std::string entry = DesktopFiles::DataHome() + "/applications/" + DesktopFileName;
  WriteIfChanged(entry, DesktopEntryText(exePath));

  const std::string mimeapps = DesktopFiles::ConfigHome() + "/mimeapps.list";
  const auto old = DesktopFiles::ReadWholeFile(mimeapps);
  WriteIfChanged(mimeapps, WithUueDefault(old.value_or("")));
}

void AssociateUueExtension() {
  {
    TRegistry reg;
    AddUueToRegistry(reg);
  } // the wrapper is released before the desktop files are touched
  InstallDesktopAssociation(OwnExecutablePath());
}

} // namespace Association
