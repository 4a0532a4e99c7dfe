// The Qt implementation of the GUI services, with its real boxes and dialog
// closed from a timer: captions, icons, the "." of the failure box, the
// dialog's filter and modes, the cursor and the file test.

#include "window/qt/Application.h"
#include "window/qt/GuiServicesQt.h"
#include "window/core/OpenFilter.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using TestFiles::TScopedTempDir;

namespace {

/// Runs Action on the first modal widget of type T that shows, once.
template <class T> void WhenModal(std::function<void(T*)> Action) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      Action(modal);
    }
  });
  timer->start(10);
}

/// Names a file in an open dialog. QFileDialog::selectFile leaves the name
/// box alone while that box has the focus, which it takes when the dialog
/// becomes active, at a moment of its own: the focus goes first.
void SelectFile(QFileDialog* Dialog, const std::string& Path) {
  if (QWidget* focus = Dialog->focusWidget())
    focus->clearFocus();
  Dialog->selectFile(QString::fromStdString(Path));
}

/// A Qt window that boxes can belong to, as the main window is.
class TOwnerWindow : public QWidget, public IFormWindow {};

} // namespace

class TServicesQtTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase() { InitializeApplication(); }

  void boxes_data();
  void boxes();
  void dialogForSource();
  void dialogForDestination();
  void dialogForSeveralSources();
  void questionBox();
  void cursor();
  void questionClipboardAndHome();
};

void TServicesQtTest::boxes_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("icon");
  QTest::newRow("error") << 0 << "You must select file to encode first." << "Error"
                         << int(QMessageBox::Critical);
  QTest::newRow("completion") << 1 << "Encoding of the file is completed"
                              << "Encoding is completed" << int(QMessageBox::Information);
  QTest::newRow("notice") << 2 << "/t/a.txt: No begin marker found." << "Ombrel"
                          << int(QMessageBox::NoIcon);
  QTest::newRow("failure, with a full stop") << 3 << "File not found." << "Ombrel"
                                             << int(QMessageBox::Critical);
}

void TServicesQtTest::boxes() {
  QFETCH(int, kind);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  TGuiServicesQt services;
  TOwnerWindow owner;
  owner.show();
  QString seenText, seenCaption, seenDetail;
  int seenIcon = -1, seenWidth = 0;
  Qt::WindowModality modality{};
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    seenText = box->text();
    seenCaption = box->windowTitle();
    seenDetail = box->informativeText();
    seenIcon = box->icon();
    modality = box->windowModality();
    seenWidth = box->width();
    box->button(QMessageBox::Ok)->click();
  });
  switch (kind) {
  case 0:
    services.AppMessageBox(text.toStdString(), caption.toStdString(), TMsgIcon::Stop);
    break;
  case 1:
    services.WindowMessageBox(&owner, text.toStdString(), caption.toStdString());
    break;
  case 2:
    services.NoticeBox(text.toStdString());
    break;
  case 3:
    services.FailureBox("File not found", "/t/in.bin");
    QCOMPARE(seenDetail, QString("/t/in.bin"));
    break;
  }
  QCOMPARE(seenText, text);
  QCOMPARE(seenCaption, caption);
  QCOMPARE(seenIcon, icon);
  QCOMPARE(modality, kind == 1 ? Qt::WindowModal : Qt::ApplicationModal);
  // Wide enough for the caption, drawn bold, beside the title bar's icon
  // and buttons: the window manager cuts none of it.
  QFont title = QApplication::font();
  title.setBold(true);
  QVERIFY2(seenWidth >= QFontMetrics(title).horizontalAdvance(caption) + 100,
           qPrintable(QString::number(seenWidth)));
}

void TServicesQtTest::dialogForSource() {
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "a.uue", "x");
  TGuiServicesQt services;
  TOpenDialog dialog(services, nullptr);
  dialog.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist;
  dialog.Filter = OpenFilter::Browse;

  // A missing name is refused (the dialog says so and stays open); an
  // existing file is taken with the filter then chosen.
  QStringList filters;
  QFileDialog::FileMode mode{};
  bool refusedMissing = false;
  WhenModal<QFileDialog>([&](QFileDialog* fileDialog) {
    filters = fileDialog->nameFilters();
    mode = fileDialog->fileMode();
    WhenModal<QMessageBox>([](QMessageBox* warning) { warning->accept(); });
    SelectFile(fileDialog, dir / "missing.bin");
    static_cast<QDialog*>(fileDialog)->accept();
    refusedMissing = fileDialog->isVisible();
    fileDialog->selectNameFilter(filters[1]);
    SelectFile(fileDialog, dir / "a.uue");
    static_cast<QDialog*>(fileDialog)->accept();
  });
  QVERIFY(dialog.Execute());
  QCOMPARE(filters, (QStringList{"Programs (*.exe *.dll *.scr *.ocx)",
                                 "Encoded Files (*.uue *.xxe *.enc)",
                                 "Mail (*.eml *.mbox *.mbx)", "All Files (*)"}));
  QCOMPARE(mode, QFileDialog::ExistingFile);
  QVERIFY(refusedMissing);
  QCOMPARE(dialog.FileName, dir / "a.uue");
  QCOMPARE(dialog.FilterIndex, 2);

  // The next use proposes them again; a cancel keeps them.
  QString proposedFilter;
  QStringList proposedFiles;
  WhenModal<QFileDialog>([&](QFileDialog* fileDialog) {
    proposedFilter = fileDialog->selectedNameFilter();
    proposedFiles = fileDialog->selectedFiles();
    fileDialog->reject();
  });
  QVERIFY(!dialog.Execute());
  QCOMPARE(proposedFilter, filters[1]);
  QCOMPARE(proposedFiles, QStringList{QString::fromStdString(dir / "a.uue")});
  QCOMPARE(dialog.FileName, dir / "a.uue");
}

void TServicesQtTest::dialogForDestination() {
  TScopedTempDir dir;
  TGuiServicesQt services;
  TOpenDialog dialog(services, nullptr);
  dialog.Options = TOpenDialog::ofHideReadOnly;
  dialog.Filter = OpenFilter::Browse;
  QFileDialog::FileMode mode{};
  WhenModal<QFileDialog>([&](QFileDialog* fileDialog) {
    mode = fileDialog->fileMode();
    SelectFile(fileDialog, dir / "new.bin");
    static_cast<QDialog*>(fileDialog)->accept();
  });
  QVERIFY(dialog.Execute()); // a name that does not exist yet is taken
  QCOMPARE(mode, QFileDialog::AnyFile);
  QCOMPARE(dialog.FileName, dir / "new.bin");
}

void TServicesQtTest::dialogForSeveralSources() {
  // Several files named together in the name box, as a user selects them.
  TScopedTempDir dir;
  TestFiles::WriteFile(dir / "a.uue", "x");
  TestFiles::WriteFile(dir / "b.uue", "x");
  TGuiServicesQt services;
  TOpenDialog dialog(services, nullptr);
  dialog.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist |
                   TOpenDialog::ofAllowMultiSelect;
  dialog.Filter = OpenFilter::Browse;
  QFileDialog::FileMode mode{};
  WhenModal<QFileDialog>([&](QFileDialog* fileDialog) {
    mode = fileDialog->fileMode();
    fileDialog->setDirectory(QString::fromStdString(dir.Path().string()));
    SelectFile(fileDialog, "\"b.uue\" \"a.uue\"");
    static_cast<QDialog*>(fileDialog)->accept();
  });
  QVERIFY(dialog.Execute());
  QCOMPARE(mode, QFileDialog::ExistingFiles);
  QCOMPARE(dialog.Files.size(), size_t(2));
  std::vector<std::string> files = dialog.Files;
  std::sort(files.begin(), files.end());
  QCOMPARE(files, (std::vector<std::string>{dir / "a.uue", dir / "b.uue"}));
  QCOMPARE(dialog.FileName, dialog.Files.front());
}

void TServicesQtTest::questionBox() {
  // Yes is the default; Esc answers No.
  TGuiServicesQt services;
  TOwnerWindow owner;
  owner.show();
  for (const bool yes : {true, false}) {
    QString seenText, seenCaption;
    int seenIcon = -1;
    Qt::WindowModality modality{};
    WhenModal<QMessageBox>([&, yes](QMessageBox* box) {
      seenText = box->text();
      seenCaption = box->windowTitle();
      seenIcon = box->icon();
      modality = box->windowModality();
      QVERIFY(box->defaultButton() == box->button(QMessageBox::Yes));
      if (yes)
        box->defaultButton()->click();
      else
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(services.QuestionBox(&owner, "Write them?", "More files"), yes);
    QCOMPARE(seenText, QString("Write them?"));
    QCOMPARE(seenCaption, QString("More files"));
    QCOMPARE(seenIcon, int(QMessageBox::Question));
    QCOMPARE(modality, Qt::WindowModal);
  }
}

void TServicesQtTest::cursor() {
  TGuiServicesQt services;
  services.SetCursor(TCursorKind::Busy);
  QVERIFY(QApplication::overrideCursor());
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  services.SetCursor(TCursorKind::Busy); // not stacked
  services.SetCursor(TCursorKind::Default);
  QVERIFY(!QApplication::overrideCursor());
}

void TServicesQtTest::questionClipboardAndHome() {
  TGuiServicesQt services;
  TOwnerWindow owner;
  owner.show();
  for (const bool yes : {true, false}) {
    QString seenText, seenCaption;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      seenText = box->text();
      seenCaption = box->windowTitle();
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QCOMPARE(services.QuestionBox(&owner, "Stop encoding?", "Ombrel"), yes);
    QCOMPARE(seenText, QString("Stop encoding?"));
    QCOMPARE(seenCaption, QString("Ombrel"));
  }

  // The clipboard's text in UTF-8 both ways; no text is no text.
  const std::string text = "begin 644 b\xC3\xBCro.txt\n#86)C\n`\nend\n";
  QVERIFY(services.SetClipboardText(&owner, text));
  QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(text));
  QCOMPARE(services.ClipboardText(), std::optional<std::string>(text));
  QGuiApplication::clipboard()->clear();
  QCOMPARE(services.ClipboardText(), std::optional<std::string>());

  QCOMPARE(QString::fromStdString(services.HomeFolder()), QDir::homePath());
}

QTEST_MAIN(TServicesQtTest)
#include "tst_ServicesQt.moc"
