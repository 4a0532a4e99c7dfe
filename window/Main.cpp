#include "Main.h"

#include "Association.h"
#include "SysMenu.h"

#include "FileNames.h"
#include "OpenFilter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <exception>

namespace {

std::string ToLocal(const QString& Text) { return QFile::encodeName(Text).toStdString(); }

QString FromLocal(const std::string& Text) {
  return QFile::decodeName(QByteArray::fromStdString(Text));
}

/// The bar holds 16-bit values, as the worker's counts are scaled for.
constexpr int32_t BarLimit = 65535;

} // namespace

TMainFormOmbrel::TMainFormOmbrel(IGuiServices& Services, const QStringList& Arguments,
                                 QWidget* Parent)
    : QWidget(Parent), OpenDlg(Services, this), FServices(Services),
      FArguments(Arguments) {
  setupUi(this);
  // Fixed border: system menu, minimise and close; no maximise, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  setAcceptDrops(true);

  // Single-line labels size themselves to their text, as the form's labels
  // always did; the rest of the layout keeps its designed pixels.
  for (QLabel* label : {laSourceData, laNewData, laAppTitle, Label3})
    label->resize(label->sizeHint().width(), label->height());
  laEMail->setForegroundRole(QPalette::Highlight);
  laWeb->setForegroundRole(QPalette::Highlight);
  // The contact labels sit right of the "e-mail:" and "Web:" lines; their
  // text starts at least a blank after the longer of the two.
  const QFontMetrics message(laMessage->font());
  const int lead = std::max(message.horizontalAdvance(QStringLiteral("e-mail: ")),
                            message.horizontalAdvance(QStringLiteral("Web: ")));
  const int indent = std::max(0, laMessage->x() + lead - laEMail->x());
  for (QLabel* contact : {laEMail, laWeb}) {
    contact->setIndent(indent);
    contact->resize(contact->sizeHint().width(), contact->height());
  }

  pm1 = new QMenu(this);
  N1 = pm1->addSeparator();
  item_AddToReg = pm1->addAction(QStringLiteral("Associate .UUE extension with Ombrel"));
  sm1 = new TSystemMenu(this);
  sm1->SetSystemMenu(pm1);

  Connect();
  FormCreate(this);

  // Centred on the screen when first shown, whatever the designed position.
  if (const QScreen* shown = screen())
    move(shown->availableGeometry().center() - rect().center());
}

TMainFormOmbrel::~TMainFormOmbrel() { FormDestroy(this); }

void TMainFormOmbrel::Connect() {
  auto guard = [this](auto Handler) { return [this, Handler] { Guarded(Handler); }; };
  connect(btnExit, &QPushButton::clicked, this, guard([this] { btnExitClick(btnExit); }));
  connect(btnDecode, &QPushButton::clicked, this,
          guard([this] { btnDecodeClick(btnDecode); }));
  connect(btnEncode, &QPushButton::clicked, this,
          guard([this] { btnEncodeClick(btnEncode); }));
  connect(btnBrowseDest, &QPushButton::clicked, this,
          guard([this] { btnBrowseDestClick(btnBrowseDest); }));
  connect(btnBrowseSrc, &QPushButton::clicked, this,
          guard([this] { btnBrowseSrcClick(btnBrowseSrc); }));
  // A radio button's click event: when it becomes the selected one, by
  // mouse, arrow keys or Alt letter; choosing the selected one does nothing.
  connect(rbStd, &QRadioButton::toggled, this, [this, guard](bool Checked) {
    if (Checked)
      guard([this] { rbStdClick(rbStd); })();
  });
  connect(rbBase64, &QRadioButton::toggled, this, [this, guard](bool Checked) {
    if (Checked)
      guard([this] { rbBase64Click(rbBase64); })();
  });
  connect(item_AddToReg, &QAction::triggered, this,
          guard([this] { item_AddToRegClick(item_AddToReg); }));
}

template <class THandler> void TMainFormOmbrel::Guarded(THandler&& Handler) {
  // Qt lets no exception pass its event loop: this is the one place where a
  // failure that leaves a handler ends, shown to the user.
  try {
    Handler();
  } catch (const Exception& e) {
    FServices.FailureBox(e.what(), e.Path());
  } catch (const std::bad_alloc&) {
    FServices.FailureBox("Out of memory", {});
  } catch (const std::exception& e) {
    FServices.FailureBox(e.what(), {});
  } catch (...) {
    FServices.FailureBox("Unknown failure", {});
  }
}

void TMainFormOmbrel::FormCreate(QObject* /*Sender*/) {
  setWindowTitle(QGuiApplication::applicationDisplayName());
  imgAppIcon->setPixmap(QApplication::windowIcon().pixmap(imgAppIcon->size()));

  FWorker = std::make_unique<TOmbrel>();
  FWorker->FOnProgress = [this](TOmbrel* Sender, int32_t Max, int32_t Position) {
    return WorkerProgress(Sender, Max, Position);
  };
  FWorker->FOnNotice = [this](const std::string& Text) { FServices.NoticeBox(Text); };

  // One path on the command line: an existing file is the source, anything
  // else names the destination. It is taken as given; no name is derived.
  if (!FArguments.isEmpty()) {
    const QString& path = FArguments.first();
    if (FServices.FileExists(ToLocal(path)))
      edSourceData->setText(path);
    else
      edNewData->setText(path);
  }
}

void TMainFormOmbrel::btnExitClick(QObject* /*Sender*/) { close(); }

bool TMainFormOmbrel::CheckBoxes(const char* SourceMissingText) {
  if (!FServices.FileExists(ToLocal(edSourceData->text()))) {
    FServices.AppMessageBox(SourceMissingText, "Error", TMsgIcon::Stop);
    return false;
  }
  // Five, not one: a name shorter than that is taken for a slip.
  if (edNewData->text().length() < 5) {
    FServices.AppMessageBox("You must specify the destination file first.", "Error",
                            TMsgIcon::Stop);
    return false;
  }
  return true;
}

template <class TRun>
void TMainFormOmbrel::RunWorker(const char* DoneText, const char* DoneCaption,
                                TRun&& Run) {
  FServices.ProcessMessages();
  FServices.SetCursor(TCursorKind::Busy);
  bool done = false;
  try {
    done = Run();
  } catch (...) {
    // A failed run gets no completion box: only the failure box, shown by
    // the guard once the cursor and the bar are back.
    FServices.SetCursor(TCursorKind::Default);
    ProgressBar1->setValue(0);
    throw;
  }
  FServices.SetCursor(TCursorKind::Default);
  if (done)
    FServices.WindowMessageBox(this, DoneText, DoneCaption);
  ProgressBar1->setValue(0);
}

void TMainFormOmbrel::btnDecodeClick(QObject* /*Sender*/) {
  if (!CheckBoxes("You must select file to decode first."))
    return;
  RunWorker("Decoding of the file is completed", "Decoding is completed", [this] {
    FWorker->FSourceName = ToLocal(edSourceData->text());
    FWorker->FDestName = ToLocal(edNewData->text());
    // No begin line: the worker has shown its notice and written nothing.
    return FWorker->Decode();
  });
}

void TMainFormOmbrel::btnEncodeClick(QObject* /*Sender*/) {
  if (!CheckBoxes("You must select file to encode first."))
    return;
  RunWorker("Encoding of the file is completed", "Encoding is completed", [this] {
    FWorker->FBase64 = !rbStd->isChecked();
    FWorker->FSourceName = ToLocal(edSourceData->text());
    FWorker->FDestName = ToLocal(edNewData->text());
    FWorker->Encode();
    return true;
  });
}

void TMainFormOmbrel::btnBrowseDestClick(QObject* /*Sender*/) {
  OpenDlg.Options = TOpenDialog::ofHideReadOnly;
  OpenDlg.Filter = OpenFilter::Browse;
  if (!OpenDlg.Execute())
    return;
  edNewData->setText(FromLocal(OpenDlg.FileName));
  edNewData->setFocus();
  edNewData->selectAll();
}

void TMainFormOmbrel::btnBrowseSrcClick(QObject* /*Sender*/) {
  OpenDlg.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist;
  OpenDlg.Filter = OpenFilter::Browse;
  if (!OpenDlg.Execute())
    return;
  TakeSource(FromLocal(OpenDlg.FileName));
}

void TMainFormOmbrel::TakeSource(const QString& Path) {
  edSourceData->setText(Path);
  edNewData->setText(
      FromLocal(FileNames::ChangeFileExt(ToLocal(edSourceData->text()), FormatExt())));
  edNewData->setFocus();
  edNewData->selectAll();
}

std::string TMainFormOmbrel::FormatExt() const {
  return rbStd->isChecked() ? UUExt : Base64Ext;
}

void TMainFormOmbrel::FormDestroy(QObject* /*Sender*/) { FWorker.reset(); }

void TMainFormOmbrel::SetDestinationExt(const char* Ext) {
  if (edNewData->text().isEmpty())
    return;
  edNewData->setText(FromLocal(FileNames::ChangeFileExt(ToLocal(edNewData->text()), Ext)));
}

void TMainFormOmbrel::rbStdClick(QObject* /*Sender*/) { SetDestinationExt(UUExt); }

void TMainFormOmbrel::rbBase64Click(QObject* /*Sender*/) { SetDestinationExt(Base64Ext); }

int32_t TMainFormOmbrel::WorkerProgress(TOmbrel* /*Sender*/, int32_t Max, int32_t Position) {
  // A run of unknown size has nothing to show in proportion.
  if (Max <= 0)
    return std::numeric_limits<int32_t>::max();
  // The bar holds 16 bits: a larger whole is shown in proportion.
  const int64_t max = Max;
  const int barMax = static_cast<int>(std::min<int64_t>(max, BarLimit));
  const int value = static_cast<int>(std::clamp<int64_t>(Position, 0, max) * barMax / max);
  ProgressBar1->setMaximum(barMax);
  // The message loop waits during a run; the bar repaints itself at once
  // whenever the drawn fill changes, and only then.
  ProgressBar1->setValue(value);
  // A full bar stays full for the rest of the run: no more calls needed.
  // Otherwise the next call worth having is the first position that moves
  // the bar by a step.
  if (value >= barMax)
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(((value + 1) * max + barMax - 1) / barMax);
}

void TMainFormOmbrel::item_AddToRegClick(QObject* /*Sender*/) {
  Association::AssociateUueExtension();
}

QString TMainFormOmbrel::DraggedFile(const QMimeData* Data) {
  if (!Data || !Data->hasUrls())
    return {};
  const QList<QUrl> urls = Data->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile())
    return {};
  QString path = urls.first().toLocalFile();
  return FServices.FileExists(ToLocal(path)) ? path : QString();
}

void TMainFormOmbrel::dragEnterEvent(QDragEnterEvent* Event) {
  if (!DraggedFile(Event->mimeData()).isEmpty())
    Event->acceptProposedAction();
}

void TMainFormOmbrel::dragMoveEvent(QDragMoveEvent* Event) {
  if (!DraggedFile(Event->mimeData()).isEmpty())
    Event->acceptProposedAction();
}

void TMainFormOmbrel::dropEvent(QDropEvent* Event) {
  const QString path = DraggedFile(Event->mimeData());
  if (path.isEmpty())
    return;
  Event->acceptProposedAction();
  Guarded([this, &path] { TakeSource(path); });
}
