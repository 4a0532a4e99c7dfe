#include "window/core/FileNames.h"

std::string FileNames::ChangeFileExt(const std::string& Path, const std::string& Ext) {
  // "/" separates folders here; "\" and ":" still do for names written the
  // DOS way.
  const auto at = Path.find_last_of(".\\:/");
  const bool hasExt = at != std::string::npos && Path[at] == '.';
  return (hasExt ? Path.substr(0, at) : Path) + Ext;
}

std::string FileNames::Folder(const std::string& Path) {
#ifdef _WIN32
  const auto at = Path.find_last_of("/\\:");
#else
  const auto at = Path.find_last_of('/');
#endif
  return at == std::string::npos ? std::string() : Path.substr(0, at + 1);
}
