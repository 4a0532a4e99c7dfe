// Start-up: the window's first state, the command-line rule, the form's
// controls, captions that fit, Alt letters and tab order.

#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/MainQt.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QStyleOption>
#include <QTest>

#include <memory>

using TestFiles::TScopedTempDir;

// Builds the main window from a list of start arguments and checks its state before any input,
// then how it reacts to the keyboard and to Exit. The recorder stands in for the real message
// boxes and dialogs, so tests read what would have been shown instead of closing it. Texts, sizes
// and positions are checked on a form that is not shown, as they are set by construction; only the
// tests of Alt letters, Tab and closing show it and wait for it first. The table of command lines
// uses "%" for a temporary folder that each run creates anew.
class TStartupTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { InitializeApplication(); }

  void commandLine_data();
  void commandLine();
  void nameThatIsNotUtf8();
  void firstState();
  void captionsFitTheirControls();
  void altLettersAndTabOrder();
  void exitClosesTheWindow();
};

// The rule behind the rows: only the first argument counts. If it names an existing file it goes
// to the source box, and anything else goes to the destination box.
void TStartupTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments"); // "%" stands for the temp folder
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");

  QTest::newRow("none") << QStringList{} << "" << "";
  // No destination is derived from a source given at start, unlike one chosen with Browse.
  QTest::newRow("existing file") << QStringList{"%/data.bin"} << "%/data.bin" << "";
  // A folder exists but is not a file, so it is treated as a destination.
  QTest::newRow("folder") << QStringList{"%/folder"} << "" << "%/folder";
  QTest::newRow("missing") << QStringList{"%/missing.uue"} << "" << "%/missing.uue";
  // data.bin exists, yet it comes second and is ignored; the missing first path decides.
  QTest::newRow("two paths, first used")
      << QStringList{"%/missing.uue", "%/data.bin"} << "" << "%/missing.uue";
  QTest::newRow("two paths, file first")
      << QStringList{"%/data.bin", "%/other"} << "%/data.bin" << "";
  // The shell removed the quotes and kept the blanks in one argument.
  QTest::newRow("quoted path with blanks")
      << QStringList{"%/my file.txt"} << "%/my file.txt" << "";
  // The name stays as typed, with no folder or extension added. The row relies on there being no
  // file "x" in the working directory.
  QTest::newRow("relative, not derived") << QStringList{"x"} << "" << "x";
}

void TStartupTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, source);
  QFETCH(QString, dest);
  TScopedTempDir dir;
  const QString root = QString::fromStdString(dir.Path().string());
  TestFiles::WriteFile(dir / "data.bin", "x");
  TestFiles::WriteFile(dir / "my file.txt", "x");
  std::filesystem::create_directory(dir.Path() / "folder");
  // Changes the list in place, so the byte strings made from it below already hold real paths.
  for (QString& arg : arguments)
    arg.replace("%", root);

  // The form takes its arguments as bytes, since a file name need not be valid UTF-8.
  std::vector<std::string> bytes;
  for (const QString& arg : arguments)
    bytes.push_back(arg.toStdString());
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, bytes);
  QCOMPARE(form.edSourceData->text(), source.replace("%", root));
  QCOMPARE(form.edNewData->text(), dest.replace("%", root));
  // A path that does not exist brings no message at start.
  QVERIFY(recorder.Boxes.empty());
}

void TStartupTest::nameThatIsNotUtf8() {
  // "café" in Latin-1: the box shows a stand-in character, the window
  // keeps the bytes, and the file encodes.
  TScopedTempDir dir;
  const std::string name = dir / "caf\xE9.jpg";
  TestFiles::WriteFile(name, "abc");
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {name});
  QVERIFY(!form.edSourceData->text().isEmpty());
  // Nothing was derived from the command line, so the test has to name the output itself before
  // encoding.
  QVERIFY(form.edNewData->text().isEmpty());
  form.edNewData->setText(QString::fromStdString(dir / "out.uue"));
  QTest::mouseClick(form.btnEncode, Qt::LeftButton);
  // Checked without waiting: the encoding is expected to be finished, and its completion box
  // recorded, when the click returns.
  QCOMPARE(recorder.Boxes.size(), size_t(1));
  QCOMPARE(recorder.Boxes[0].Text, std::string("Encoding of the file is completed"));
  QVERIFY(TestFiles::ReadFile(dir / "out.uue").starts_with("begin 644 caf\xE9.jpg\r\n"));

  // Edited by hand, the box holds what it shows.
  form.edSourceData->setText(form.edSourceData->text() + "x");
  // After an edit the kept bytes no longer match the box, so the name must come from the visible
  // text, encoded as Qt encodes file names.
  QCOMPARE(form.SourceData(), QFile::encodeName(form.edSourceData->text()).toStdString());
}

void TStartupTest::firstState() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  QCOMPARE(form.windowTitle(), QString("Ombrel"));
  QVERIFY(form.rbStd->isChecked());
  QVERIFY(!form.rbBase64->isChecked());
  QCOMPARE(form.ProgressBar1->value(), 0);
  QCOMPARE(form.ProgressBar1->maximum(), 100);
  QVERIFY(form.Form().Worker() != nullptr);

  // Fixed client area, no maximise.
  QCOMPARE(form.size(), QSize(335, 243));
  // Equal minimum and maximum sizes are what stop the user from resizing the window.
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);

  // The designed positions of the controls.
  struct TPlace {
    QWidget* Control;
    QRect Rect;
  };
  // Each rectangle is x, y, width, height. A Browse button is centred on its box: the source box
  // spans y 25 to 46 and its button 24 to 47, both with their middle at 35.5.
  for (const TPlace& p : {TPlace{form.Bevel1, {10, 127, 239, 83}},
                          TPlace{form.edSourceData, {10, 25, 239, 21}},
                          TPlace{form.btnBrowseSrc, {259, 24, 66, 23}},
                          TPlace{form.edNewData, {10, 71, 239, 21}},
                          TPlace{form.btnBrowseDest, {259, 70, 66, 23}},
                          TPlace{form.btnEncode, {259, 127, 66, 23}},
                          TPlace{form.btnDecode, {259, 157, 66, 23}},
                          TPlace{form.btnExit, {259, 187, 66, 23}},
                          TPlace{form.rbStd, {78, 102, 66, 17}},
                          TPlace{form.rbBase64, {150, 102, 96, 17}},
                          TPlace{form.imgAppIcon, {20, 137, 32, 32}},
                          TPlace{form.laMessage, {59, 149, 173, 52}},
                          TPlace{form.ProgressBar1, {10, 220, 315, 13}}})
    QCOMPARE(p.Control->geometry(), p.Rect);
  // Only the top edge is compared, because a label's width follows its text and font.
  for (QLabel* label : {form.laSourceData, form.laNewData, form.laAppTitle, form.Label3,
                        form.laEMail, form.laWeb})
    QVERIFY2(label->y() == 9 || label->y() == 55 || label->y() == 135 ||
                 label->y() == 103 || label->y() == 175 || label->y() == 188,
             qPrintable(label->objectName()));

  // The about panel.
  QVERIFY(form.laAppTitle->font().bold());
  QCOMPARE(form.laAppTitle->text(), QString("Ombrel"));
  // The last two lines hold just the headings; the addresses are separate labels, laEMail and
  // laWeb, laid over the ends of these lines.
  const QStringList lines = form.laMessage->text().split('\n');
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[0], QString("Version 1.0 pre-alpha"));
  QCOMPARE(lines[2], QString("e-mail:"));
  QCOMPARE(lines[3], QString("Web:"));
  QVERIFY(form.laEMail->text().endsWith("example.org"));
  QVERIFY(form.laWeb->text().contains("example.org"));
  QCOMPARE(form.imgAppIcon->pixmap().size(), QSize(32, 32));
  QVERIFY(!QApplication::windowIcon().isNull());
  // The list comparison covers the order too: the 32-pixel image comes first.
  QCOMPARE(QApplication::windowIcon().availableSizes(),
           (QList<QSize>{QSize(32, 32), QSize(16, 16)}));

  QCOMPARE(form.item_AddToReg->text(), QString("Associate .UUE extension with Ombrel"));
  QVERIFY(form.N1->isSeparator());
  // Compares the menu's full contents in order, so an added, removed or moved item must be entered
  // here as well.
  QCOMPARE(form.pm1->actions(),
           (QList<QAction*>{form.N2, form.item_DecodeClipboard, form.item_CopyEncoded,
                            form.item_UnixLineEnds, form.N1, form.item_AddToReg}));
  // Off at every start: the program remembers no setting.
  QVERIFY(form.item_UnixLineEnds->isCheckable());
  QVERIFY(!form.item_UnixLineEnds->isChecked());
}

// Measures texts with the widgets' own fonts and the current style, so a change of font, style or
// caption can make it fail although no position was touched.
void TStartupTest::captionsFitTheirControls() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  // The "&" marks the Alt letter and is not drawn, so counting it would make the text too wide.
  // The parameter is a copy, so the control keeps its caption.
  auto plain = [](QString text) { return text.remove('&'); };

  for (QPushButton* button :
       {form.btnBrowseSrc, form.btnBrowseDest, form.btnEncode, form.btnDecode, form.btnExit}) {
    QStyleOptionButton option;
    option.initFrom(button);
    // The style gives the area left for the caption inside the frame, which is narrower than the
    // button's 66 pixels.
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents,
                                                       &option, button);
    QVERIFY2(button->fontMetrics().horizontalAdvance(plain(button->text())) <= room.width(),
             qPrintable(button->objectName()));
  }
  for (QRadioButton* radio : {form.rbStd, form.rbBase64}) {
    QStyleOptionButton option;
    option.initFrom(radio);
    // For a radio button the contents area leaves out the round indicator.
    const QRect room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents,
                                                      &option, radio);
    QVERIFY2(radio->fontMetrics().horizontalAdvance(plain(radio->text())) <= room.width(),
             qPrintable(radio->objectName()));
  }

  // Labels size to their text; none may run into what stands right of it.
  QVERIFY(form.Label3->geometry().right() < form.rbStd->x());
  // QRect::right() is x + width - 1, so for Bevel1 it is 10 + 239 - 1 = 248 and the title must end
  // at 247 or before.
  QVERIFY(form.laAppTitle->geometry().right() < form.Bevel1->geometry().right());
  for (QLabel* contact : {form.laEMail, form.laWeb}) {
    QVERIFY(contact->geometry().right() < form.Bevel1->geometry().right());
    // The text starts after the "e-mail:" / "Web:" line ends.
    const QFontMetrics metrics(form.laMessage->font());
    // Where the longer of the two headings ends, counted from the left edge of laMessage.
    const int lineEnd = form.laMessage->x() +
                        std::max(metrics.horizontalAdvance("e-mail:"),
                                 metrics.horizontalAdvance("Web:"));
    // What counts is where the contact's text starts, so the label's indent is added to its x.
    QVERIFY2(contact->x() + contact->indent() > lineEnd, qPrintable(contact->objectName()));
  }
  // Four lines of the about text in the label's height, each contact label
  // on its line.
  const QFontMetrics metrics(form.laMessage->font());
  // The label is 52 pixels high, so a line may take 13 at most.
  QVERIFY(4 * metrics.lineSpacing() <= form.laMessage->height());
  // With a spacing of 13 the third line starts at 149 + 26 = 175 and the fourth at 149 + 39 = 188,
  // which are the heights firstState() accepts for the contact labels. Another font size would
  // move the text away from them.
  QCOMPARE(form.laMessage->y() + 2 * metrics.lineSpacing(), form.laEMail->y());
  QCOMPARE(form.laMessage->y() + 3 * metrics.lineSpacing(), form.laWeb->y());
  // One pixel of shortage in height is tolerated.
  for (QLabel* label : {form.laSourceData, form.laNewData, form.Label3, form.laAppTitle})
    QVERIFY2(label->sizeHint().height() <= label->height() + 1,
             qPrintable(label->objectName()));
}

void TStartupTest::altLettersAndTabOrder() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  // Alt letters and focus work only in the active window, so nothing may be sent before this.
  QVERIFY(QTest::qWaitForWindowActive(&form));

  // The labels' letters move the focus to their boxes.
  QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), form.edNewData);
  QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), form.edSourceData);

  // Buttons' letters run them: Encode and Decode with empty boxes end at the
  // check, so their boxes tell which ran.
  // (A button's letter clicks it after a short animation.)
  QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
  // QTRY_COMPARE keeps the event loop running until the value matches or time runs out. Waiting
  // after each letter also fixes the order of the entries in Boxes.
  QTRY_COMPARE(recorder.Boxes.size(), size_t(1));
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  QTRY_COMPARE(recorder.Boxes.size(), size_t(2));
  QCOMPARE(recorder.Boxes[0].Text, std::string("You must select file to encode first."));
  QCOMPARE(recorder.Boxes[1].Text, std::string("You must select file to decode first."));
  QTest::keyClick(&form, Qt::Key_W, Qt::AltModifier);
  QTRY_COMPARE(recorder.Dialogs.size(), size_t(1));
  QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
  QTRY_COMPARE(recorder.Dialogs.size(), size_t(2));
  // The options tell which button opened each dialog: only the source's demands an existing file.
  QCOMPARE(recorder.Dialogs[0].Options, unsigned(TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist |
                    TOpenDialog::ofAllowMultiSelect));
  QCOMPARE(recorder.Dialogs[1].Options, unsigned(TOpenDialog::ofHideReadOnly));
  QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
  QTRY_VERIFY(form.rbBase64->isChecked());
  // Brings the selection back to UU, which the Tab order below relies on, since it expects rbStd
  // as the radio stop.
  QTest::keyClick(&form, Qt::Key_U, Qt::AltModifier);
  QTRY_VERIFY(form.rbStd->isChecked());

  // Tab walks the controls in the form's order; only the selected radio
  // button is a stop, and the bar is none.
  form.edSourceData->setFocus();
  QList<QWidget*> visited{form.edSourceData};
  // There are eight stops, so the eighth Tab returns to the source box and the list holds nine
  // entries, with that box first and last.
  for (int i = 0; i < 8; ++i) {
    // The key goes to the widget that has the focus at that moment, as it would from a real
    // keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  }
  QCOMPARE(visited, (QList<QWidget*>{form.edSourceData, form.btnBrowseSrc, form.edNewData,
                                     form.btnBrowseDest, form.rbStd, form.btnEncode,
                                     form.btnDecode, form.btnExit, form.edSourceData}));

  // Comes last because it closes the window that the earlier steps need.
  QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
  QTRY_VERIFY(!form.isVisible());
}

// Leaves text in the source box to show that closing does not ask about it.
void TStartupTest::exitClosesTheWindow() {
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText("some text");
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.btnExit, Qt::LeftButton);
  // No waiting is needed here: a mouse click acts at once, while an Alt letter clicks its button
  // after an animation.
  QVERIFY(!form.isVisible());
  QVERIFY(recorder.Boxes.empty()); // no question asked
}

QTEST_MAIN(TStartupTest)
#include "tst_Startup.moc"
