// The main window's own system menu and its association entry, end to end:
// a right-click on the window opens the menu, and choosing the entry writes
// the registry hive and the desktop association into the XDG folders.

#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/MainQt.h"
#include "window/qt/SysMenu.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <cstdlib>

using TestFiles::ReadFile;
using TestFiles::TScopedTempDir;

class TAssociationTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { InitializeApplication(); }
  void rightClickThenAssociate();
};

void TAssociationTest::rightClickThenAssociate() {
  TScopedTempDir config, data;
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  // A right-click on the window's background, between the controls.
  QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, QPoint(300, 110));
  QVERIFY(form.sm1->Menu()->isVisible());
  QStringList entries;
  for (QAction* action : form.sm1->Menu()->actions())
    entries << (action->isSeparator() ? QString("-") : action->text().remove('&'));
  QCOMPARE(entries, (QStringList{"Minimize", "Close", "-", "Decode text from the clipboard",
                                 "Copy encoded text", "Unix line ends (LF)", "-",
                                 "Associate .UUE extension with Ombrel"}));

  form.sm1->Menu()->actions().last()->trigger();
  form.sm1->Menu()->hide();
  QVERIFY(recorder.Boxes.empty()); // no failure box, and no message at all

  const std::string hive = ReadFile(config / "ombrel/HKEY_CLASSES_ROOT.reg");
  QVERIFY(hive.find("[HKEY_CLASSES_ROOT\\.uue]\r\n@=\"Ombrel.UUE.1\"\r\n") != std::string::npos);
  QVERIFY(hive.find("\"Content Type\"=\"text/plain\"") != std::string::npos);
  QVERIFY(hive.find("@=\"UU Encoded File\"") != std::string::npos);
  QVERIFY(hive.find("[HKEY_CLASSES_ROOT\\Ombrel.UUE.1\\shell\\open\\command]") != std::string::npos);
  QVERIFY(ReadFile(config / "mimeapps.list").find("text/x-uuencode=ombrel.desktop") !=
          std::string::npos);
  QVERIFY(ReadFile(data / "applications/ombrel.desktop").find("MimeType=text/x-uuencode;") !=
          std::string::npos);
}

QTEST_MAIN(TAssociationTest)
#include "tst_Association.moc"
