#include "window/qt/Application.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

// Q_INIT_RESOURCE may not be used inside a namespace.
static void InitResources() { Q_INIT_RESOURCE(ombrel); }

void InitializeApplication() {
  ::InitResources();
  QApplication::setApplicationName(QStringLiteral("ombrel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Ombrel"));
  QGuiApplication::setDesktopFileName(QStringLiteral("ombrel"));
  QIcon icon;
  icon.addPixmap(QPixmap(QStringLiteral(":/icons/MAINICON-32.xpm")));
  icon.addPixmap(QPixmap(QStringLiteral(":/icons/MAINICON-16.xpm")));
  QApplication::setWindowIcon(icon);
}
