#include "window/qt/Application.h"
#include "window/core/CommandLine.h"
#include "files/FileApi.h"
#include "window/qt/GuiServicesQt.h"
#include "window/qt/MainQt.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  // No file the window opens may become a standard descriptor.
  FileApi::OpenClosedStandardDescriptors();
  // --help and --version answer on standard output, without a display.
  if (const auto info = CommandLine::InfoRequest({argv + 1, argv + argc})) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  InitializeApplication();
  TGuiServicesQt services;
  // The arguments Qt left, as their bytes: a file name need not be UTF-8.
  TMainFormOmbrelQt MainFormOmbrel(services, std::vector<std::string>(argv + 1, argv + argc));
  MainFormOmbrel.show();
  app.exec();
  return 0;
}
