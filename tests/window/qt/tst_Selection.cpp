// File selection: the Browse buttons, the format radio buttons and dropping a
// file on the window.

#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/MainQt.h"
#include "window/core/OpenFilter.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using TestFiles::TScopedTempDir;

namespace {
// Drives the main window with simulated clicks and drag events, then compares its two edit boxes,
// the focus and the recorded dialogs with the expected values. Each test builds a fresh
// TGuiRecorder and a form on top of it, so no test depends on what another left behind. Replies
// for a dialog are queued in the recorder's Answers before the click that opens it, and what the
// form asked for is read from Dialogs afterwards. The functions ending in _data fill tables, and
// QTest runs the test of the same name once per row.
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

class TSelectionTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // QTest calls this once before the first test, when QTEST_MAIN has already made the
  // QApplication.
  void initTestCase() { InitializeApplication(); }

  void browseSource_data();
  void browseSource();
  void browseDestinationKeepsItsName();
  void dialogKeepsNameAndFilter();
  void cancelChangesNothing();
  void radioButtons_data();
  void radioButtons();
  void drop_data();
  void drop();
  void dropNameThatIsNotUtf8();
};

void TSelectionTest::browseSource_data() {
  QTest::addColumn<bool>("base64");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("dest");
  QTest::newRow("UU") << false << "/p/photo.jpg" << "/p/photo.uue";
  QTest::newRow("Base64") << true << "/p/photo.jpg" << "/p/photo.xxe";
  // Replacing the extension gives the source's own name here, so both boxes end up with the same
  // path.
  QTest::newRow("source already .uue") << false << "/p/mail.uue" << "/p/mail.uue";
}

void TSelectionTest::browseSource() {
  QFETCH(bool, base64);
  QFETCH(QString, chosen);
  QFETCH(QString, dest);
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  // The focus checks at the end need an active window: without one, QApplication::focusWidget()
  // may be null.
  QVERIFY(QTest::qWaitForWindowActive(&form));
  (base64 ? form.rbBase64 : form.rbStd)->setChecked(true);
  // Text left in the box shows that choosing a source overwrites the destination and does not
  // merely fill an empty one.
  form.edNewData->setText("old destination");
  // Queued before the click, because the dialog is asked for and answered inside mouseClick.
  recorder.Answers.push_back({chosen.toStdString()});
  QTest::mouseClick(form.btnBrowseSrc, Qt::LeftButton);

  // A failed QCOMPARE leaves the function, so Dialogs[0] below is not read from an empty list.
  QCOMPARE(recorder.Dialogs.size(), size_t(1));
  QCOMPARE(recorder.Dialogs[0].Options,
           unsigned(TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist |
                    TOpenDialog::ofAllowMultiSelect));
  QCOMPARE(recorder.Dialogs[0].Filter, std::string(OpenFilter::Browse));
  QCOMPARE(form.edSourceData->text(), chosen);
  QCOMPARE(form.edNewData->text(), dest);
  QCOMPARE(QApplication::focusWidget(), form.edNewData);
  // The whole derived name is selected, so typing replaces it at once.
  QCOMPARE(form.edNewData->selectedText(), dest);
}

// A destination chosen in the dialog is taken as it is, while a chosen source has its destination
// derived from the selected format.
void TSelectionTest::browseDestinationKeepsItsName() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.edSourceData->setText("/p/in.bin");
  recorder.Answers.push_back({"/p/new file.txt"});
  QTest::mouseClick(form.btnBrowseDest, Qt::LeftButton);

  // The output may be a file yet to be written, so ofFileMustExist is absent, and it is a single
  // file, so ofAllowMultiSelect is absent too.
  QCOMPARE(recorder.Dialogs[0].Options, unsigned(TOpenDialog::ofHideReadOnly));
  QCOMPARE(recorder.Dialogs[0].Filter, std::string(OpenFilter::Browse));
  QCOMPARE(form.edNewData->text(), QString("/p/new file.txt")); // not brought to .uue
  QCOMPARE(form.edSourceData->text(), QString("/p/in.bin"));
  QCOMPARE(QApplication::focusWidget(), form.edNewData);
  QCOMPARE(form.edNewData->selectedText(), QString("/p/new file.txt"));
  // The other format then replaces its extension.
  QTest::mouseClick(form.rbBase64, Qt::LeftButton);
  QCOMPARE(form.edNewData->text(), QString("/p/new file.xxe"));
}

// The name and filter left by one Browse button are what the other button's dialog starts with, so
// the two share this state.
void TSelectionTest::dialogKeepsNameAndFilter() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  QCOMPARE(form.Form().OpenDlg.FilterIndex, 4); // "All Files": no file is a program here
  // The second value is the filter the user picked, counted from 1 as in FilterIndex.
  recorder.Answers.push_back({"/p/a.uue", 2});
  // No value stands for a cancelled dialog; what the second dialog was opened with is recorded all
  // the same.
  recorder.Answers.push_back({std::nullopt});
  QTest::mouseClick(form.btnBrowseSrc, Qt::LeftButton);
  QTest::mouseClick(form.btnBrowseDest, Qt::LeftButton);
  QCOMPARE(recorder.Dialogs[0].FileName, std::string());
  QCOMPARE(recorder.Dialogs[0].FilterIndex, 4);
  QCOMPARE(recorder.Dialogs[1].FileName, std::string("/p/a.uue"));
  QCOMPARE(recorder.Dialogs[1].FilterIndex, 2);
}

void TSelectionTest::cancelChangesNothing() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText("/s/x.bin");
  form.edNewData->setText("/s/x.uue");
  recorder.Answers.push_back({std::nullopt});
  recorder.Answers.push_back({std::nullopt});
  QTest::mouseClick(form.btnBrowseSrc, Qt::LeftButton);
  QTest::mouseClick(form.btnBrowseDest, Qt::LeftButton);
  // Proves that both dialogs did open; without it, unchanged boxes could also mean that the clicks
  // did nothing.
  QCOMPARE(recorder.Dialogs.size(), size_t(2));
  QCOMPARE(form.edSourceData->text(), QString("/s/x.bin"));
  QCOMPARE(form.edNewData->text(), QString("/s/x.uue"));
}

void TSelectionTest::radioButtons_data() {
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("clicks"); // "b" Base64, "u" UU, in order
  QTest::addColumn<QString>("result");
  QTest::newRow("to Base64") << "/d/a.uue" << "b" << "/d/a.xxe";
  // The first click makes /d/a.xxe and the second /d/a.uue: the original .bin is not brought back.
  QTest::newRow("there and back") << "/d/a.bin" << "bu" << "/d/a.uue";
  // UU is already selected in a new form, so the click changes no state and .bin stays.
  QTest::newRow("selected one again: nothing") << "/d/a.bin" << "u" << "/d/a.bin";
  QTest::newRow("empty stays empty") << "" << "bu" << "";
  // Only a truly empty box is left alone; two blanks count as a name.
  QTest::newRow("blanks get the extension") << "  " << "b" << "  .xxe";
  // The dot in the folder d.x is not taken for an extension: only the part after the last slash
  // counts, so .xxe is appended.
  QTest::newRow("no extension yet") << "/d.x/readme" << "b" << "/d.x/readme.xxe";
}

void TSelectionTest::radioButtons() {
  QFETCH(QString, dest);
  QFETCH(QString, clicks);
  QFETCH(QString, result);
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText("/s/source.bin");
  form.edNewData->setText(dest);
  for (QChar c : clicks)
    QTest::mouseClick(c == 'b' ? form.rbBase64 : form.rbStd, Qt::LeftButton);
  QCOMPARE(form.edNewData->text(), result);
  QCOMPARE(form.edSourceData->text(), QString("/s/source.bin"));
}

void TSelectionTest::drop_data() {
  QTest::addColumn<QStringList>("files"); // "%" is the temp folder
  QTest::addColumn<bool>("onEditBox");    // dropped on the source box
  QTest::addColumn<QString>("source");    // empty: not taken
  QTest::addColumn<QString>("dest");
  QTest::newRow("one file") << QStringList{"%/photo.jpg"} << false << "%/photo.jpg"
                            << "%/photo.uue";
  QTest::newRow("one file, on the edit box")
      << QStringList{"%/photo.jpg"} << true << "%/photo.jpg" << "%/photo.uue";
  QTest::newRow("a folder") << QStringList{"%/folder"} << false << "" << "";
  // Several files are one set, listed as a shell lists them.
  QTest::newRow("two files") << QStringList{"%/photo.jpg", "%/b.txt"} << false
                             << "\"%/b.txt\" \"%/photo.jpg\"" << "%/b.uue";
  // One folder among the dropped items refuses the whole drop, including the file beside it.
  QTest::newRow("a file and a folder") << QStringList{"%/photo.jpg", "%/folder"} << false << ""
                                       << "";
  QTest::newRow("missing file") << QStringList{"%/gone.jpg"} << false << "" << "";
  QTest::newRow("not a local file") << QStringList{"https://example.org/a.jpg"} << false
                                    << "" << "";
}

void TSelectionTest::drop() {
  QFETCH(QStringList, files);
  QFETCH(bool, onEditBox);
  QFETCH(QString, source);
  QFETCH(QString, dest);
  const bool taken = !source.isEmpty();
  TScopedTempDir dir;
  const QString root = Q(dir.Path().string());
  TestFiles::WriteFile(dir / "photo.jpg", "x");
  TestFiles::WriteFile(dir / "b.txt", "x");
  std::filesystem::create_directory(dir.Path() / "folder");

  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // Known texts in both boxes let a refused drop be told from one that clears them.
  form.edSourceData->setText("before");
  form.edNewData->setText("before too");

  QList<QUrl> urls;
  // Each name is copied, since replace() works in place. Names starting with "%" become local file
  // URLs; others are parsed as full URLs.
  for (QString file : files)
    urls << (file.startsWith('%') ? QUrl::fromLocalFile(file.replace("%", root)) : QUrl(file));
  // The events keep only a pointer to this object, so it must outlive both of them.
  QMimeData data;
  data.setUrls(urls);
  QWidget* target = onEditBox ? static_cast<QWidget*>(form.edSourceData) : form.laMessage;
  const QPoint at = target->rect().center();
  // The enter event has to come before the drop, as in a real drag: the window decides there
  // whether it takes the files, and the cursor shows the user the answer.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QCOMPARE(enter.isAccepted(), taken);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);

  if (taken) {
    QCOMPARE(form.edSourceData->text(), source.replace("%", root));
    QCOMPARE(form.edNewData->text(), dest.replace("%", root));
    QCOMPARE(QApplication::focusWidget(), form.edNewData);
  } else {
    QCOMPARE(form.edSourceData->text(), QString("before"));
    QCOMPARE(form.edNewData->text(), QString("before too"));
  }
  // A refused drop is silent: the boxes keep their text and no message appears.
  QVERIFY(recorder.Boxes.empty());
}

// Compares the form's byte strings and not the edit boxes' text, because a lone E9 byte is not
// valid UTF-8 and would not survive the way through QString.
void TSelectionTest::dropNameThatIsNotUtf8() {
  // "café" in Latin-1, as a file manager sends it: percent-encoded bytes.
  TScopedTempDir dir;
  // The hex escape ends at the dot, which is not a hex digit, so exactly one byte E9 is stored.
  const std::string name = dir / "caf\xE9.jpg";
  TestFiles::WriteFile(name, "x");
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QMimeData data;
  // The slashes are excluded from the encoding to keep the path's structure, while E9 becomes %E9.
  data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(name).toPercentEncoding("/"))});
  const QPoint at = form.laMessage->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.laMessage, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.laMessage, &drop);
  QCOMPARE(form.SourceData(), name);
  // The derived name keeps the raw byte as well; only the extension differs.
  QCOMPARE(form.NewData(), dir / "caf\xE9.uue");
}

QTEST_MAIN(TSelectionTest)
#include "tst_Selection.moc"
