#include "Application.h"
#include "GuiServicesQt.h"
#include "MainQt.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InitializeApplication();
  TGuiServicesQt services;
  TMainFormOmbrelQt MainFormOmbrel(services, QApplication::arguments().mid(1));
  MainFormOmbrel.show();
  app.exec();
  return 0;
}
