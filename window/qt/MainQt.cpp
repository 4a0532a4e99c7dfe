#include "window/qt/MainQt.h"

#include "window/qt/SysMenu.h"
#include "ui_Main.h"

#include "worker/Version.h"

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

namespace {

std::string ToLocal(const QString& Text) { return QFile::encodeName(Text).toStdString(); }

QString FromLocal(const std::string& Text) {
  return QFile::decodeName(QByteArray::fromStdString(Text));
}

/// The path a dragged URL names, as bytes: a name that is not UTF-8 comes
/// percent-encoded, and QUrl::toLocalFile would lose it. Empty for a URL that
/// is no local file.
std::string LocalPath(const QUrl& Url) {
  if (!Url.isLocalFile())
    return {};
  if (!Url.host().isEmpty()) // a file on another machine
    return ToLocal(Url.toLocalFile());
  return QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1())
      .toStdString();
}

/// Input the window drops while a run holds it.
bool IsInput(QEvent::Type Type) {
  switch (Type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::ContextMenu:
  case QEvent::InputMethod:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TabletPress:
  case QEvent::TabletRelease:
  case QEvent::Close:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
    return true;
  default:
    return false;
  }
}

} // namespace

TMainFormOmbrelQt::TMainFormOmbrelQt(IGuiServices& Services, std::vector<std::string> Arguments,
                                     QWidget* Parent)
    : QWidget(Parent), FForm(*this, Services, std::move(Arguments)) {
  BuildForm();
  Connect();

  // The creation event: the caption and the icon are the toolkit's, the
  // rest is the form's.
  setWindowTitle(QGuiApplication::applicationDisplayName());
  imgAppIcon->setPixmap(QApplication::windowIcon().pixmap(imgAppIcon->size()));
  FForm.FormCreate();

  // Centred on the screen when first shown, whatever the designed position.
  if (const QScreen* shown = screen())
    move(shown->availableGeometry().center() - rect().center());
}

TMainFormOmbrelQt::~TMainFormOmbrelQt() { HoldInput(false); }

void TMainFormOmbrelQt::BuildForm() {
  Ui::TMainFormOmbrel ui;
  ui.setupUi(this);
  ui.laMessage->setText(ui.laMessage->text().arg(QString::fromUtf8(OmbrelVersion)));
  laSourceData = ui.laSourceData;
  edSourceData = ui.edSourceData;
  btnBrowseSrc = ui.btnBrowseSrc;
  laNewData = ui.laNewData;
  edNewData = ui.edNewData;
  btnBrowseDest = ui.btnBrowseDest;
  laAppTitle = ui.laAppTitle;
  btnEncode = ui.btnEncode;
  btnDecode = ui.btnDecode;
  btnExit = ui.btnExit;
  imgAppIcon = ui.imgAppIcon;
  laMessage = ui.laMessage;
  Bevel1 = ui.Bevel1;
  rbStd = ui.rbStd;
  rbBase64 = ui.rbBase64;
  Label3 = ui.Label3;
  laEMail = ui.laEMail;
  laWeb = ui.laWeb;
  ProgressBar1 = ui.ProgressBar1;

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
}

void TMainFormOmbrelQt::Connect() {
  // Every event runs its handler inside the form's guard.
  auto on = [this](void (TMainFormOmbrel::*Handler)()) {
    return [this, Handler] { FForm.Guarded([this, Handler] { (FForm.*Handler)(); }); };
  };
  connect(btnExit, &QPushButton::clicked, this, on(&TMainFormOmbrel::btnExitClick));
  connect(btnDecode, &QPushButton::clicked, this, on(&TMainFormOmbrel::btnDecodeClick));
  connect(btnEncode, &QPushButton::clicked, this, on(&TMainFormOmbrel::btnEncodeClick));
  connect(btnBrowseDest, &QPushButton::clicked, this,
          on(&TMainFormOmbrel::btnBrowseDestClick));
  connect(btnBrowseSrc, &QPushButton::clicked, this,
          on(&TMainFormOmbrel::btnBrowseSrcClick));
  // A radio button's click event: when it becomes the selected one, by
  // mouse, arrow keys or Alt letter; choosing the selected one does nothing.
  connect(rbStd, &QRadioButton::toggled, this,
          [handler = on(&TMainFormOmbrel::rbStdClick)](bool Checked) {
            if (Checked)
              handler();
          });
  connect(rbBase64, &QRadioButton::toggled, this,
          [handler = on(&TMainFormOmbrel::rbBase64Click)](bool Checked) {
            if (Checked)
              handler();
          });
  connect(item_AddToReg, &QAction::triggered, this,
          on(&TMainFormOmbrel::item_AddToRegClick));
}

void TMainFormOmbrelQt::SetPath(QLineEdit* Box, TPathText& Kept, const std::string& Bytes) {
  Kept.Bytes = Bytes;
  Kept.Shown = FromLocal(Bytes);
  Box->setText(Kept.Shown);
}

std::string TMainFormOmbrelQt::PathOf(const QLineEdit* Box, const TPathText& Kept) {
  const QString text = Box->text();
  return !text.isEmpty() && text == Kept.Shown ? Kept.Bytes : ToLocal(text);
}

std::string TMainFormOmbrelQt::SourceData() const {
  return PathOf(edSourceData, FSourceText);
}

void TMainFormOmbrelQt::SetSourceData(const std::string& Text) {
  SetPath(edSourceData, FSourceText, Text);
}

std::string TMainFormOmbrelQt::NewData() const { return PathOf(edNewData, FNewText); }

void TMainFormOmbrelQt::SetNewData(const std::string& Text) {
  SetPath(edNewData, FNewText, Text);
}

void TMainFormOmbrelQt::FocusNewData() {
  edNewData->setFocus();
  edNewData->selectAll();
}

bool TMainFormOmbrelQt::UUSelected() const { return rbStd->isChecked(); }

void TMainFormOmbrelQt::SetProgressMax(int Max) { ProgressBar1->setMaximum(Max); }

void TMainFormOmbrelQt::SetProgressPosition(int Position) {
  // The message loop waits during a run; the bar repaints itself at once
  // whenever the drawn fill changes, and only then.
  ProgressBar1->setValue(Position);
}

void TMainFormOmbrelQt::HoldInput(bool On) {
  if (On == FInputHeld)
    return;
  FInputHeld = On;
  // On the application: the controls get their input before the window.
  if (On)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

bool TMainFormOmbrelQt::eventFilter(QObject* Watched, QEvent* Event) {
  if (!FInputHeld || !IsInput(Event->type()))
    return QWidget::eventFilter(Watched, Event);
  // Boxes are windows of their own: a notice shown during the run still
  // takes its OK.
  auto* widget = qobject_cast<QWidget*>(Watched);
  if (!widget || (widget != this && !isAncestorOf(widget)))
    return QWidget::eventFilter(Watched, Event);
  switch (Event->type()) {
  case QEvent::Close: // not closed
  case QEvent::DragEnter: // not taken
  case QEvent::DragMove:
  case QEvent::Drop:
    Event->ignore();
    break;
  default:
    // Taken, so that it goes to no parent; a ShortcutOverride taken keeps
    // the key from every shortcut.
    Event->accept();
    break;
  }
  return true;
}

void TMainFormOmbrelQt::CloseForm() { close(); }

std::string TMainFormOmbrelQt::DraggedFile(const QMimeData* Data) {
  if (!Data || !Data->hasUrls())
    return {};
  std::vector<std::string> paths;
  for (const QUrl& url : Data->urls())
    paths.push_back(LocalPath(url));
  return FForm.DroppedFile(paths);
}

void TMainFormOmbrelQt::dragEnterEvent(QDragEnterEvent* Event) {
  if (!DraggedFile(Event->mimeData()).empty())
    Event->acceptProposedAction();
}

void TMainFormOmbrelQt::dragMoveEvent(QDragMoveEvent* Event) {
  if (!DraggedFile(Event->mimeData()).empty())
    Event->acceptProposedAction();
}

void TMainFormOmbrelQt::dropEvent(QDropEvent* Event) {
  const std::string path = DraggedFile(Event->mimeData());
  if (path.empty())
    return;
  Event->acceptProposedAction();
  FForm.Guarded([this, &path] { FForm.TakeSource(path); });
}
