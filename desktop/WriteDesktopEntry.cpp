// Writes the desktop entry for a program path into a file; the install runs
// it with the path the program is installed at, so the installed entry and
// the one the menu command writes come from the same code.
//   ombrel-desktop-entry PROGRAM OUT
#include "desktop/Association.h"
#include "desktop/DesktopFiles.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ombrel-desktop-entry PROGRAM OUT\n");
    return 2;
  }
  try {
    DesktopFiles::ReplaceFile(argv[2], Association::DesktopEntryText(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ombrel-desktop-entry: %s\n", e.what());
    return 1;
  }
  return 0;
}
