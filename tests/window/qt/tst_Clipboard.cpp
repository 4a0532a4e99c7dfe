// The window's clipboard commands through its keys and its menu, on Qt's
// real clipboard, and the menu's check item for LF line ends.

#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/GuiServicesQt.h"
#include "window/qt/MainQt.h"
#include "tests/support/TestFiles.h"

#include "worker/Ombrel.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using TestFiles::TScopedTempDir;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

/// The recorder for everything that would wait for a user, and Qt's own
/// services for the clipboard and the home folder.
class TClipboardServices final : public IGuiServices {
public:
  TGuiRecorder Recorder;

  void AppMessageBox(const std::string& Text, const std::string& Caption,
                     TMsgIcon Icon) override {
    Recorder.AppMessageBox(Text, Caption, Icon);
  }
  void WindowMessageBox(IFormWindow* Owner, const std::string& Text,
                        const std::string& Caption) override {
    Recorder.WindowMessageBox(Owner, Text, Caption);
  }
  void NoticeBox(const std::string& Text) override { Recorder.NoticeBox(Text); }
  void FailureBox(const std::string& Message, const std::string& Path) override {
    Recorder.FailureBox(Message, Path);
  }
  void SetCursor(TCursorKind Cursor) override { Recorder.SetCursor(Cursor); }
  void ProcessMessages() override { Recorder.ProcessMessages(); }
  void KeepResponsive() override { Recorder.KeepResponsive(); }
  bool QuestionBox(IFormWindow* Owner, const std::string& Text,
                   const std::string& Caption) override {
    return Recorder.QuestionBox(Owner, Text, Caption);
  }
  std::optional<std::string> ClipboardText() override { return FReal.ClipboardText(); }
  bool SetClipboardText(IFormWindow* Owner, const std::string& Text) override {
    return FReal.SetClipboardText(Owner, Text);
  }
  std::string HomeFolder() override { return FReal.HomeFolder(); }
  bool ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) override {
    return Recorder.ExecuteOpenDialog(Owner, Dialog);
  }

private:
  TGuiServicesQt FReal;
};

} // namespace

class TClipboardTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { InitializeApplication(); }
  void copyThenDecodeByTheKeys_data();
  void copyThenDecodeByTheKeys();
  void menuEntriesRunTheSameCommands();
};

void TClipboardTest::copyThenDecodeByTheKeys_data() {
  QTest::addColumn<bool>("base64");
  QTest::addColumn<bool>("lf");
  QTest::newRow("UU, CR LF") << false << false;
  QTest::newRow("Base64, Unix line ends") << true << true;
}

void TClipboardTest::copyThenDecodeByTheKeys() {
  QFETCH(bool, base64);
  QFETCH(bool, lf);
  TScopedTempDir dir;
  const std::string data = TestFiles::RandomBytes(3000, 17);
  TestFiles::WriteFile(dir / "photo.jpg", data);
  TOmbrel worker; // what an encode into a file writes
  worker.FSourceName = dir / "photo.jpg";
  worker.FDestName = dir / "expected";
  worker.FBase64 = base64;
  worker.FUnix = lf;
  worker.Encode();

  TClipboardServices services;
  TMainFormOmbrelQt form(services, {});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  (base64 ? form.rbBase64 : form.rbStd)->setChecked(true);
  form.item_UnixLineEnds->setChecked(lf);
  form.edSourceData->setText(Q(dir / "photo.jpg"));
  form.edSourceData->setFocus();

  // Ctrl+Shift+C in the source box: the text on the clipboard, no file.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form.edSourceData, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  QTRY_COMPARE(services.Recorder.Boxes.size(), size_t(1));
  QCOMPARE(services.Recorder.Boxes[0].Text, std::string("The encoded text is on the clipboard"));
  QCOMPARE(QGuiApplication::clipboard()->text().toStdString(),
           TestFiles::ReadFile(dir / "expected"));
  QVERIFY(!QFile::exists(Q(dir / "photo.uue")) && !QFile::exists(Q(dir / "photo.xxe")));

  // Ctrl+Shift+V: the clipboard's text, decoded under its own name beside
  // the source; the name is taken, so it gets the first free number.
  QTest::keyClick(form.edSourceData, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  QTRY_COMPARE(services.Recorder.Boxes.size(), size_t(2));
  QCOMPARE(services.Recorder.Boxes[1].Text,
           "Decoding of the file is completed\n" + (dir / "photo-1.jpg"));
  QVERIFY(TestFiles::ReadFile(dir / "photo-1.jpg") == data);
  QVERIFY(TestFiles::ReadFile(dir / "photo.jpg") == data);
  // The source box is left as it was: in it, Ctrl+Shift+V pasted nothing.
  QCOMPARE(form.edSourceData->text(), Q(dir / "photo.jpg"));
}

void TClipboardTest::menuEntriesRunTheSameCommands() {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "a.bin", "abc");
  TClipboardServices services;
  TMainFormOmbrelQt form(services, {});
  // The entries show their keys, and the check item starts off.
  QCOMPARE(form.item_DecodeClipboard->shortcut(), QKeySequence("Ctrl+Shift+V"));
  QCOMPARE(form.item_CopyEncoded->shortcut(), QKeySequence("Ctrl+Shift+C"));
  QVERIFY(!form.item_UnixLineEnds->isChecked());

  form.rbBase64->setChecked(true);
  form.edSourceData->setText(Q(dir / "a.bin"));
  form.item_UnixLineEnds->trigger(); // checked
  form.item_CopyEncoded->trigger();
  const QString text = QGuiApplication::clipboard()->text();
  QVERIFY2(text.endsWith("\nYWJj\n====\n") && !text.contains('\r'), qPrintable(text));

  // The destination the user typed takes the decoded file.
  form.edNewData->setText(Q(dir / "typed.bin"));
  form.item_DecodeClipboard->trigger();
  QCOMPARE(TestFiles::ReadFile(dir / "typed.bin"), std::string("abc"));
  QCOMPARE(services.Recorder.Boxes.back().Text, std::string("Decoding of the file is completed"));
}

QTEST_MAIN(TClipboardTest)
#include "tst_Clipboard.moc"
