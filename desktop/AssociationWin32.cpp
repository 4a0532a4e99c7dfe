// Where the association lives on Windows: the registry, which Explorer is
// then told about.
#include "desktop/Association.h"

#include "files/WinText.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace Association {

std::string OwnExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0)
      throw Exception("Cannot find the program's own path: system error " +
                      std::to_string(GetLastError()));
    if (n < buffer.size())
      return WinText::Utf8FromWide({buffer.data(), n});
    buffer.resize(buffer.size() * 2); // cut short: try a larger buffer
  }
}

void AssociateUueExtension() {
  {
    TRegistry reg;
    AddUueToRegistry(reg);
  }
  // Explorer caches associations: without this it would go on showing and
  // opening .uue files the old way until the user logs on again.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace Association
