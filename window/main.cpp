#include "Application.h"
#include "GuiServicesQt.h"
#include "Main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InitializeApplication();
  TGuiServicesQt services;
  TMainFormOmbrel MainFormOmbrel(services, QApplication::arguments().mid(1));
  MainFormOmbrel.show();
  app.exec();
  return 0;
}
