// Encode and Decode from the window: the input checks and their boxes, runs
// end to end with their closing steps, failures, and the progress bar.

#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/MainQt.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>

using TestFiles::TScopedTempDir;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

/// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint)
      ++Paints;
    return false;
  }
};

} // namespace

class TCommandsTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { InitializeApplication(); }

  void checks_data();
  void checks();
  void roundTrip_data();
  void roundTrip();
  void decodeWithoutBeginLine();
  void failedRunShowsOnlyTheFailure_data();
  void failedRunShowsOnlyTheFailure();
  void workerProgress_data();
  void workerProgress();
  void barRepaintsWhileTheLoopWaits();
  void inputDuringARunIsDropped();
  void escStopsARunLeavingTheFileAsItWas();
  void asANewUser();
};

void TCommandsTest::checks_data() {
  QTest::addColumn<bool>("encode");
  QTest::addColumn<QString>("source"); // "%" is the temp folder
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("message"); // empty: the run starts

  const QString encodeMissing = "You must select file to encode first.";
  const QString decodeMissing = "You must select file to decode first.";
  const QString destMissing = "You must specify the destination file first.";
  for (bool encode : {true, false}) {
    const QString tag = encode ? "encode: " : "decode: ";
    const QString missing = encode ? encodeMissing : decodeMissing;
    QTest::newRow(qPrintable(tag + "empty source")) << encode << "" << "%/out.x" << missing;
    QTest::newRow(qPrintable(tag + "folder source")) << encode << "%" << "%/out.x" << missing;
    QTest::newRow(qPrintable(tag + "missing source"))
        << encode << "%/nope" << "%/out.x" << missing;
    QTest::newRow(qPrintable(tag + "both empty")) << encode << "" << "" << missing;
    QTest::newRow(qPrintable(tag + "empty dest")) << encode << "%/in" << "" << destMissing;
    QTest::newRow(qPrintable(tag + "dest of 4")) << encode << "%/in" << "ab.x" << destMissing;
    QTest::newRow(qPrintable(tag + "dest of 5 runs")) << encode << "%/in" << "abc.x" << "";
  }
}

void TCommandsTest::checks() {
  QFETCH(bool, encode);
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QFETCH(QString, message);
  TScopedTempDir dir;
  const QString root = Q(dir.Path().string());
  // The input encodes and decodes fine, so a run that starts completes.
  TestFiles::WriteFile(dir / "in", "begin 644 x\r\n#86)C\r\n`\r\nend\r\n");
  const QString previous = QDir::currentPath();
  QDir::setCurrent(root); // a relative destination lands in the temp folder

  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText(source.replace("%", root));
  form.edNewData->setText(dest.replace("%", root));
  QTest::mouseClick(encode ? form.btnEncode : form.btnDecode, Qt::LeftButton);
  QDir::setCurrent(previous);

  if (message.isEmpty()) {
    QCOMPARE(recorder.BoxesOf("window").size(), size_t(1));
    QCOMPARE(recorder.BoxesOf("app").size(), size_t(0));
    QVERIFY(QFile::exists(root + "/" + dest));
    return;
  }
  QCOMPARE(recorder.Boxes.size(), size_t(1));
  QCOMPARE(recorder.Boxes[0].Kind, std::string("app"));
  QCOMPARE(Q(recorder.Boxes[0].Text), message);
  QCOMPARE(recorder.Boxes[0].Caption, std::string("Error"));
  QCOMPARE(recorder.Boxes[0].Icon, TMsgIcon::Stop);
  // Nothing else happened: no message pump, no cursor, the worker untouched.
  QCOMPARE(recorder.Log.size(), size_t(1));
  QVERIFY(form.Form().Worker()->FSourceName.empty());
  QVERIFY(form.Form().Worker()->FDestName.empty());
}

void TCommandsTest::roundTrip_data() {
  QTest::addColumn<bool>("base64");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("lines"); // the bar's maximum and position at the end
  // 20000 bytes make 445 body lines: the bar is full only at the end.
  QTest::newRow("UU") << false << 20000 << 448;
  QTest::newRow("Base64") << true << 20000 << 447;
  // An empty file's size tells nothing: the bar stays as it was.
  QTest::newRow("UU, empty file") << false << 0 << 0;
}

void TCommandsTest::roundTrip() {
  QFETCH(bool, base64);
  QFETCH(int, size);
  QFETCH(int, lines);
  TScopedTempDir dir;
  const std::string data = TestFiles::RandomBytes(static_cast<size_t>(size), 7);
  TestFiles::WriteFile(dir / "photo.jpg", data);

  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  (base64 ? form.rbBase64 : form.rbStd)->setChecked(true);
  form.edSourceData->setText(Q(dir / "photo.jpg"));
  form.edNewData->setText(Q(dir / "photo.enc"));

  QList<int> positions;
  connect(form.ProgressBar1, &QProgressBar::valueChanged, this,
          [&](int value) { positions << value; });
  int barAtBox = -1;
  TCursorKind cursorAtBox = TCursorKind::Busy;
  recorder.OnBox = [&](const TRecordedBox&) {
    barAtBox = form.ProgressBar1->value();
    cursorAtBox = recorder.Cursor;
  };
  QTest::mouseClick(form.btnEncode, Qt::LeftButton);

  QCOMPARE(recorder.Log,
           (std::vector<std::string>{"process", "cursor:busy", "cursor:default",
                                     "box:window:Encoding of the file is completed"}));
  QCOMPARE(recorder.Boxes[0].Caption, std::string("Encoding is completed"));
  QCOMPARE(recorder.Boxes[0].Icon, TMsgIcon::Information);
  QCOMPARE(form.Form().Worker()->FBase64, base64);
  // The bar ran up to full at the end, showed that with the box, and went
  // back to 0 once the box was closed.
  if (lines > 0)
    QCOMPARE(form.ProgressBar1->maximum(), lines);
  QCOMPARE(barAtBox, lines);
  QCOMPARE(cursorAtBox, TCursorKind::Default);
  QCOMPARE(form.ProgressBar1->value(), 0);
  if (lines > 0) {
    QVERIFY(positions.size() > 2);
    QCOMPARE(positions.last(), 0);
    QVERIFY(std::is_sorted(positions.begin(), positions.end() - 1));
  }

  // Back through Decode, with the other format selected: the text decides.
  recorder.Log.clear();
  recorder.Boxes.clear();
  (base64 ? form.rbStd : form.rbBase64)->setChecked(true);
  form.edSourceData->setText(Q(dir / "photo.enc"));
  form.edNewData->setText(Q(dir / "photo.out"));
  positions.clear();
  QTest::mouseClick(form.btnDecode, Qt::LeftButton);
  // The bar measured the text read: full with the box, back to 0 after it.
  QCOMPARE(barAtBox, form.ProgressBar1->maximum());
  QVERIFY(positions.size() > 2);
  QVERIFY(std::is_sorted(positions.begin(), positions.end() - 1));
  QCOMPARE(recorder.Log,
           (std::vector<std::string>{"process", "cursor:busy", "cursor:default",
                                     "box:window:Decoding of the file is completed"}));
  QCOMPARE(recorder.Boxes[0].Caption, std::string("Decoding is completed"));
  QCOMPARE(form.Form().Worker()->FBase64, base64);
  QVERIFY(TestFiles::ReadFile(dir / "photo.out") == data);
  QCOMPARE(form.ProgressBar1->value(), 0);
}

void TCommandsTest::decodeWithoutBeginLine() {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "letter.txt", "Dear reader,\r\nno attachment here.\r\n");
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText(Q(dir / "letter.txt"));
  form.edNewData->setText(Q(dir / "letter.out"));
  QTest::mouseClick(form.btnDecode, Qt::LeftButton);

  // The notice, and no completion box: nothing was decoded.
  QCOMPARE(recorder.Log,
           (std::vector<std::string>{
               "process", "cursor:busy",
               "box:notice:" + (dir / "letter.txt") + ": No begin marker found.",
               "cursor:default"}));
  QCOMPARE(form.ProgressBar1->value(), 0);
  QVERIFY(!QFile::exists(Q(dir / "letter.out")));
}

void TCommandsTest::failedRunShowsOnlyTheFailure_data() {
  QTest::addColumn<bool>("encode");
  QTest::newRow("encode") << true;
  QTest::newRow("decode") << false;
}

void TCommandsTest::failedRunShowsOnlyTheFailure() {
  QFETCH(bool, encode);
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.uue", "begin 644 x\r\n#86)C\r\n`\r\nend\r\n");
  const std::string dest = dir / "no such folder/out.bin";
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.edSourceData->setText(Q(dir / "in.uue"));
  form.edNewData->setText(Q(dest));
  form.ProgressBar1->setValue(50);
  int barAtBox = -1;
  recorder.OnBox = [&](const TRecordedBox&) { barAtBox = form.ProgressBar1->value(); };
  QTest::mouseClick(encode ? form.btnEncode : form.btnDecode, Qt::LeftButton);

  // Cursor and bar back first, then the failure box alone.
  QCOMPARE(recorder.Boxes.size(), size_t(1));
  const TRecordedBox& box = recorder.Boxes[0];
  QCOMPARE(box.Kind, std::string("failure"));
  QCOMPARE(box.Icon, TMsgIcon::Stop);
  QVERIFY(!box.Text.empty()); // the codec's message, "." added by the box
  QCOMPARE(box.Path, dest);
  QCOMPARE(recorder.Log.back(), "box:failure:" + box.Text);
  QCOMPARE(recorder.Cursor, TCursorKind::Default);
  QCOMPARE(barAtBox, 0);

  // The window goes on: the next run works.
  recorder.Boxes.clear();
  form.edNewData->setText(Q(dir / "out.bin"));
  QTest::mouseClick(encode ? form.btnEncode : form.btnDecode, Qt::LeftButton);
  QCOMPARE(recorder.Boxes.size(), size_t(1));
  QCOMPARE(recorder.Boxes[0].Kind, std::string("window"));
}

void TCommandsTest::workerProgress_data() {
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("barMax");
  QTest::addColumn<int>("barValue");
  QTest::newRow("start") << 332 << 1 << 332 << 1;
  QTest::newRow("within") << 332 << 200 << 332 << 200;
  QTest::newRow("at the maximum") << 332 << 332 << 332 << 332;
  QTest::newRow("past the maximum: full") << 332 << 5000 << 332 << 332;
  QTest::newRow("beyond 16 bits: in proportion") << 131070 << 65535 << 65535 << 32767;
  QTest::newRow("16-bit maximum, position beyond") << 65535 << 100000 << 65535 << 65535;
}

void TCommandsTest::workerProgress() {
  QFETCH(int, max);
  QFETCH(int, position);
  QFETCH(int, barMax);
  QFETCH(int, barValue);
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.Form().WorkerProgress(nullptr, max, position);
  QCOMPARE(form.ProgressBar1->minimum(), 0);
  QCOMPARE(form.ProgressBar1->maximum(), barMax);
  QCOMPARE(form.ProgressBar1->value(), barValue);
  QVERIFY(recorder.Log.empty()); // no message handling, nothing else
}

void TCommandsTest::barRepaintsWhileTheLoopWaits() {
  TScopedTempDir dir;
  // 100 steps of the encoder's 1024 lines.
  TestFiles::WriteFile(dir / "big.bin", TestFiles::RandomBytes(100 * 1024 * 45, 3));
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(50);
  form.edSourceData->setText(Q(dir / "big.bin"));
  form.edNewData->setText(Q(dir / "big.uue"));

  TPaintCounter counter;
  form.ProgressBar1->installEventFilter(&counter);
  int paintsAtBox = -1;
  recorder.OnBox = [&](const TRecordedBox&) { paintsAtBox = counter.Paints; };
  QTest::mouseClick(form.btnEncode, Qt::LeftButton);
  form.ProgressBar1->removeEventFilter(&counter);

  // About 100 progress events in a run where no event was handled: the bar
  // was painted as its fill grew, but not once for every event.
  QVERIFY2(paintsAtBox > 10, qPrintable(QString::number(paintsAtBox)));
  QVERIFY2(paintsAtBox < 100, qPrintable(QString::number(paintsAtBox)));
}

void TCommandsTest::inputDuringARunIsDropped() {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.bin", TestFiles::RandomBytes(300 * 45, 5));
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.edSourceData->setText(Q(dir / "in.bin"));
  form.edNewData->setText(Q(dir / "in.uue"));
  form.Form().PaintInterval = std::chrono::milliseconds(0); // at every progress call

  // While the run works the user clicks Exit and Decode, presses Alt+X
  // and closes the window from its title bar; the window repaints with all
  // of that waiting. Exit and the close ask once whether to stop; No goes
  // on, and nothing else of it comes back.
  int pumps = 0;
  recorder.OnKeepResponsive = [&] {
    if (pumps++ == 0) {
      for (QPushButton* button : {form.btnExit, form.btnDecode}) {
        const QPointF at = button->rect().center();
        const QPointF global = button->mapToGlobal(at);
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                            global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
      }
      QCoreApplication::postEvent(form.windowHandle(), new QCloseEvent);
      QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
    }
    QCoreApplication::processEvents();
  };
  QSignalSpy exits(form.btnExit, &QPushButton::clicked);
  QSignalSpy decodes(form.btnDecode, &QPushButton::clicked);
  QTest::mouseClick(form.btnEncode, Qt::LeftButton);
  QTest::qWait(300); // nothing comes back after the run either

  QVERIFY(pumps > 1);
  QCOMPARE(exits.count(), 0);
  QCOMPARE(decodes.count(), 0);
  QVERIFY(form.isVisible());
  QCOMPARE(recorder.Boxes.size(), size_t(2));
  QCOMPARE(recorder.Boxes[0].Kind, std::string("question"));
  QCOMPARE(recorder.Boxes[0].Text, std::string("Stop encoding?"));
  QCOMPARE(recorder.Boxes[1].Text, std::string("Encoding of the file is completed"));

  // Idle again, the window takes its input.
  QTest::mouseClick(form.btnExit, Qt::LeftButton);
  QVERIFY(!form.isVisible());
}

void TCommandsTest::escStopsARunLeavingTheFileAsItWas() {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "in.bin", TestFiles::RandomBytes(3000 * 45, 6));
  TestFiles::WriteFile(dir / "in.uue", "the user's own text");
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.edSourceData->setText(Q(dir / "in.bin"));
  form.edNewData->setText(Q(dir / "in.uue"));
  form.edNewData->setFocus();
  form.Form().PaintInterval = std::chrono::milliseconds(0);

  // Esc pressed during the run, in the box that has the focus; Yes.
  recorder.QuestionAnswers.push_back(true);
  int pumps = 0;
  recorder.OnKeepResponsive = [&] {
    if (pumps++ == 0)
      QTest::keyClick(form.edNewData, Qt::Key_Escape);
    QCoreApplication::processEvents();
  };
  QTest::mouseClick(form.btnEncode, Qt::LeftButton);

  QCOMPARE(recorder.Boxes.size(), size_t(1));
  QCOMPARE(recorder.Boxes[0].Text, std::string("Stop encoding?"));
  QCOMPARE(TestFiles::ReadFile(dir / "in.uue"), std::string("the user's own text"));
  QCOMPARE(QDir(Q(dir.Path().string())).entryList(QDir::Files | QDir::Hidden),
           (QStringList{"in.bin", "in.uue"}));
  QCOMPARE(form.ProgressBar1->value(), 0);
  QCOMPARE(recorder.Cursor, TCursorKind::Default);
  QVERIFY(form.isVisible()); // Esc stops the run, not the program
  QVERIFY(!form.Form().Running());
}

void TCommandsTest::asANewUser() {
  // Started with a file, a destination typed, Alt+E, then Decode of the
  // result back into a copy; then a text with no begin line.
  TScopedTempDir dir;
  const std::string data = TestFiles::RandomBytes(5000, 11);
  TestFiles::WriteFile(dir / "report.pdf", data);
  TestFiles::WriteFile(dir / "notes.txt", "nothing encoded here\r\n");
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {dir / "report.pdf"});
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QCOMPARE(form.edSourceData->text(), Q(dir / "report.pdf"));

  QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
  QTest::keyClicks(QApplication::focusWidget(), Q(dir / "report.uue"));
  QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
  QTRY_COMPARE(recorder.Boxes.size(), size_t(1));
  QCOMPARE(recorder.Boxes[0].Text, std::string("Encoding of the file is completed"));
  QVERIFY(TestFiles::ReadFile(dir / "report.uue").starts_with("begin 644 report.pdf\r\n"));

  form.edSourceData->setText(Q(dir / "report.uue"));
  form.edNewData->setText(Q(dir / "copy.pdf"));
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  QTRY_COMPARE(recorder.Boxes.size(), size_t(2));
  QCOMPARE(recorder.Boxes[1].Text, std::string("Decoding of the file is completed"));
  QVERIFY(TestFiles::ReadFile(dir / "copy.pdf") == data);

  form.edSourceData->setText(Q(dir / "notes.txt"));
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  QTRY_COMPARE(recorder.Boxes.size(), size_t(3));
  QTest::qWait(50);
  QCOMPARE(recorder.Boxes.size(), size_t(3)); // the notice alone
  QCOMPARE(recorder.Boxes[2].Kind, std::string("notice"));
}

QTEST_MAIN(TCommandsTest)
#include "tst_Commands.moc"
