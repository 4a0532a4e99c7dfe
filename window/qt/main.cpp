#include "Application.h"
#include "FileApi.h"
#include "GuiServicesQt.h"
#include "MainQt.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  // No file the window opens may become a standard descriptor.
  FileApi::OpenClosedStandardDescriptors();
  QApplication app(argc, argv);
  InitializeApplication();
  TGuiServicesQt services;
  TMainFormOmbrelQt MainFormOmbrel(services, QApplication::arguments().mid(1));
  MainFormOmbrel.show();
  app.exec();
  return 0;
}
