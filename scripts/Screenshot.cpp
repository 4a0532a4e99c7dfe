// Takes a picture of the real window as the X server shows it, for the docs
// and for checking by eye that every caption is whole:
//   xvfb-run -s '-screen 0 1024x768x24' build/ombrel-screenshot out.png
#include "Application.h"
#include "GuiServicesQt.h"
#include "MainQt.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ombrel-screenshot OUT.png\n");
    return 2;
  }
  InitializeApplication();
  TGuiServicesQt services;
  TMainFormOmbrelQt form(services, {});
  form.edSourceData->setText(QStringLiteral("/home/user/photos/holiday.jpg"));
  form.edNewData->setText(QStringLiteral("/home/user/photos/holiday.uue"));
  form.ProgressBar1->setValue(40);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form))
    return 1;
  QTest::qWait(300);
  // The frame, where a window manager draws one, is part of the picture.
  const QRect frame = form.frameGeometry();
  const QPixmap shot = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                 frame.height());
  return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
