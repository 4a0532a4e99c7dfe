#include "window/core/FileNames.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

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

std::string FileNames::SetText(const std::vector<std::string>& Paths) {
  std::string text;
  for (const std::string& path : Paths) {
    if (path.find('"') != std::string::npos)
      return {};
    text += (text.empty() ? "\"" : " \"") + path + '"';
  }
  return text;
}

std::vector<std::string> FileNames::SetPaths(const std::string& Text) {
  std::vector<std::string> paths;
  size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < Text.size() && (Text[at] == ' ' || Text[at] == '\t'))
      ++at;
  };
  for (skipBlanks(); at < Text.size(); skipBlanks()) {
    if (Text[at] != '"')
      return {};
    const size_t end = Text.find('"', at + 1);
    if (end == std::string::npos || end == at + 1)
      return {};
    paths.push_back(Text.substr(at + 1, end - at - 1));
    at = end + 1;
    // Quoted paths stand apart: blanks or the end follow each.
    if (at < Text.size() && Text[at] != ' ' && Text[at] != '\t')
      return {};
  }
  return paths;
}

std::string FileNames::WithoutBase64Ext(const std::string& Path) {
  const size_t nameStart = Folder(Path).size();
  const auto endsWith = [&](const std::string& Name, const char* Ext) {
    const std::string ext = Ext;
    return Name.size() > nameStart + ext.size() &&
           std::equal(ext.begin(), ext.end(), Name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) {
                        return a == std::tolower(static_cast<unsigned char>(b));
                      });
  };
  std::string name = Path;
  // Saved from a page, it may carry both: photo.jpg.b64.txt.
  bool cut = false;
  for (bool again = true; again;) {
    again = false;
    for (const char* ext : {".b64", ".txt"}) {
      if (endsWith(name, ext)) {
        name.resize(name.size() - 4);
        cut = again = true;
      }
    }
  }
  return cut ? name : std::string();
}
