#include "window/qt/MainQt.h"

#include "window/qt/SysMenu.h"

#include "window/core/FormDescription.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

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

QWidget* TMainFormOmbrelQt::MakeControl(const FormDescription::TControl& Control) {
  using FormDescription::TKind;
  const QString caption = QString::fromUtf8(Control.Caption);
  switch (Control.Kind) {
  case TKind::Label: {
    auto* label = new QLabel(this);
    if (Control.Look & FormDescription::Bold) {
      QFont bold;
      bold.setBold(true);
      label->setFont(bold);
    }
    // A label without an Alt letter shows its text as it stands.
    if (!*Control.FocusControl)
      label->setTextFormat(Qt::PlainText);
    if (Control.Look & FormDescription::About) {
      label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
      label->setText(QString::fromUtf8(FormDescription::AboutText("\n")));
    } else {
      label->setText(caption);
    }
    if (Control.Look & FormDescription::Contact)
      label->setForegroundRole(QPalette::Highlight);
    return label;
  }
  case TKind::Image: {
    auto* image = new QLabel(this);
    image->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    return image;
  }
  case TKind::Edit: {
    auto* edit = new QLineEdit(this);
    edit->setAcceptDrops(false); // a drop is the window's
    return edit;
  }
  case TKind::Button: {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    return button;
  }
  case TKind::Radio: {
    auto* radio = new QRadioButton(caption, this);
    radio->setChecked(Control.Selected);
    return radio;
  }
  case TKind::Bevel: {
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
  }
  case TKind::ProgressBar: {
    auto* bar = new QProgressBar(this);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setMaximum(FormDescription::ProgressMax);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
  }
  }
  throw std::logic_error("A kind of control the Qt window does not know");
}

template <class T> T* TMainFormOmbrelQt::Control(const char* Name) const {
  T* control = findChild<T*>(QString::fromUtf8(Name), Qt::FindDirectChildrenOnly);
  if (!control)
    throw std::logic_error(std::string("The form has no ") + Name + " for the Qt window");
  return control;
}

void TMainFormOmbrelQt::BuildForm() {
  setObjectName(QStringLiteral("TMainFormOmbrel"));
  resize(FormDescription::ClientWidth, FormDescription::ClientHeight);
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed")});
  font.setPointSize(8);
  setFont(font);

  // The controls in the form's order, each made later lying over those
  // before it; then the labels' Alt letters and the tab order, once all
  // are there.
  std::vector<std::pair<int, QWidget*>> tabOrder;
  for (const FormDescription::TControl& control : FormDescription::Controls()) {
    QWidget* widget = MakeControl(control);
    widget->setObjectName(QString::fromUtf8(control.Name));
    const FormDescription::TRect& place = control.Place;
    widget->setGeometry(place.Left, place.Top, place.Width, place.Height);
    if (control.TabOrder >= 0 && widget->focusPolicy() != Qt::NoFocus)
      tabOrder.emplace_back(control.TabOrder, widget);
  }
  for (const FormDescription::TControl& control : FormDescription::Controls())
    if (*control.FocusControl)
      Control<QLabel>(control.Name)->setBuddy(Control<QWidget>(control.FocusControl));
  std::sort(tabOrder.begin(), tabOrder.end());
  for (size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);

  laSourceData = Control<QLabel>("laSourceData");
  edSourceData = Control<QLineEdit>("edSourceData");
  btnBrowseSrc = Control<QPushButton>("btnBrowseSrc");
  laNewData = Control<QLabel>("laNewData");
  edNewData = Control<QLineEdit>("edNewData");
  btnBrowseDest = Control<QPushButton>("btnBrowseDest");
  laAppTitle = Control<QLabel>("laAppTitle");
  btnEncode = Control<QPushButton>("btnEncode");
  btnDecode = Control<QPushButton>("btnDecode");
  btnExit = Control<QPushButton>("btnExit");
  imgAppIcon = Control<QLabel>("imgAppIcon");
  laMessage = Control<QLabel>("laMessage");
  Bevel1 = Control<QFrame>("Bevel1");
  rbStd = Control<QRadioButton>("rbStd");
  rbBase64 = Control<QRadioButton>("rbBase64");
  Label3 = Control<QLabel>("Label3");
  laEMail = Control<QLabel>("laEMail");
  laWeb = Control<QLabel>("laWeb");
  ProgressBar1 = Control<QProgressBar>("ProgressBar1");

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
  // The contact labels sit beside the about text's "e-mail:" and "Web:"
  // lines, their text at least a blank after the longer of the two.
  const QFontMetrics message(laMessage->font());
  const int textLeft = FormDescription::ContactTextLeft(
      laEMail->x(), laMessage->x(), [&message](const std::string& Text) {
        return message.horizontalAdvance(QString::fromUtf8(Text));
      });
  for (QLabel* contact : {laEMail, laWeb}) {
    const FormDescription::TControl& control =
        FormDescription::Control(contact->objectName().toStdString());
    contact->move(contact->x(), FormDescription::ContactTop(control, laMessage->y(),
                                                             message.lineSpacing()));
    contact->setIndent(textLeft - contact->x());
    contact->resize(contact->sizeHint().width(), contact->height());
  }

  pm1 = new QMenu(this);
  N2 = pm1->addSeparator();
  item_DecodeClipboard = pm1->addAction(QString::fromUtf8(FormDescription::DecodeClipboardCaption));
  item_DecodeClipboard->setShortcut(QKeySequence(QString::fromUtf8(FormDescription::DecodeClipboardKeys)));
  item_CopyEncoded = pm1->addAction(QString::fromUtf8(FormDescription::CopyEncodedCaption));
  item_CopyEncoded->setShortcut(QKeySequence(QString::fromUtf8(FormDescription::CopyEncodedKeys)));
  item_UnixLineEnds = pm1->addAction(QString::fromUtf8(FormDescription::UnixLineEndsCaption));
  item_UnixLineEnds->setCheckable(true);
  item_UnixLineEnds->setChecked(false);
  // The keys work wherever the focus is in the window, the menu closed.
  for (QAction* item : {item_DecodeClipboard, item_CopyEncoded}) {
    item->setShortcutContext(Qt::WindowShortcut);
    addAction(item);
  }
  N1 = pm1->addSeparator();
  item_AddToReg = pm1->addAction(QString::fromUtf8(FormDescription::AddToRegCaption));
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
  connect(item_DecodeClipboard, &QAction::triggered, this,
          on(&TMainFormOmbrel::item_DecodeClipboardClick));
  connect(item_CopyEncoded, &QAction::triggered, this,
          on(&TMainFormOmbrel::item_CopyEncodedClick));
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

bool TMainFormOmbrelQt::UnixLineEnds() const { return item_UnixLineEnds->isChecked(); }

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
  // What may end the run is told to the form, which asks once the events
  // in hand are handled; the event itself is dropped like the rest.
  switch (Event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape)
      FForm.StopRequested(false);
    break;
  case QEvent::MouseButtonRelease: {
    const auto* mouse = static_cast<QMouseEvent*>(Event);
    if (widget == btnExit && mouse->button() == Qt::LeftButton &&
        btnExit->rect().contains(mouse->position().toPoint()))
      FForm.StopRequested(true);
    break;
  }
  case QEvent::Close:
    if (widget == this)
      FForm.StopRequested(true);
    break;
  default:
    break;
  }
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

std::vector<std::string> TMainFormOmbrelQt::DraggedFiles(const QMimeData* Data) {
  if (!Data || !Data->hasUrls())
    return {};
  std::vector<std::string> paths;
  for (const QUrl& url : Data->urls())
    paths.push_back(LocalPath(url));
  return FForm.DroppedFiles(paths);
}

void TMainFormOmbrelQt::dragEnterEvent(QDragEnterEvent* Event) {
  if (!DraggedFiles(Event->mimeData()).empty())
    Event->acceptProposedAction();
}

void TMainFormOmbrelQt::dragMoveEvent(QDragMoveEvent* Event) {
  if (!DraggedFiles(Event->mimeData()).empty())
    Event->acceptProposedAction();
}

void TMainFormOmbrelQt::dropEvent(QDropEvent* Event) {
  const std::vector<std::string> paths = DraggedFiles(Event->mimeData());
  if (paths.empty())
    return;
  Event->acceptProposedAction();
  FForm.Guarded([this, &paths] { FForm.TakeSources(paths); });
}
