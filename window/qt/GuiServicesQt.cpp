#include "window/qt/GuiServicesQt.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

/// Room a title bar takes beside its caption: the window's icon and its
/// buttons.
constexpr int TitleBarRoom = 128;

QString FromLocal(const std::string& Text) {
  return QString::fromLocal8Bit(Text.data(), static_cast<qsizetype>(Text.size()));
}

/// Qt's form of an open-file filter ("Programs|*.exe;*.dll|..."): one entry
/// "Programs (*.exe *.dll)" a description.
QStringList NameFilters(const std::string& Filter) {
  const QStringList parts = QString::fromStdString(Filter).split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return result;
}

/// The Qt window an owner stands for; none for no owner.
QWidget* OwnerWidget(IFormWindow* Owner) { return dynamic_cast<QWidget*>(Owner); }

QMessageBox::Icon BoxIcon(TMsgIcon Icon) {
  switch (Icon) {
  case TMsgIcon::Information:
    return QMessageBox::Information;
  case TMsgIcon::Stop:
    return QMessageBox::Critical;
  case TMsgIcon::None:
    break;
  }
  return QMessageBox::NoIcon;
}

/// Makes a box at least as wide as its caption needs, with the window
/// manager's icon and buttons beside it, so that the title bar does not cut
/// it ("Encoding is… d").
void FitCaption(QMessageBox& Box) {
  auto* grid = qobject_cast<QGridLayout*>(Box.layout());
  if (!grid)
    return;
  // Title bars draw bold, often larger: leave room for that.
  QFont title = QApplication::font();
  title.setBold(true);
  const int width = QFontMetrics(title).horizontalAdvance(Box.windowTitle()) * 5 / 4 +
                    TitleBarRoom;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

/// One OK button; blocks every window of the application until closed. It
/// is placed over the active window when there is one.
void ShowAppModal(const QString& Text, const QString& Caption, QMessageBox::Icon Icon,
                  const QString& Detail = {}) {
  QMessageBox box(Icon, Caption, Text, QMessageBox::Ok, QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  if (!Detail.isEmpty())
    box.setInformativeText(Detail);
  FitCaption(box); // last: a new text lays the box out afresh
  box.exec();
}

} // namespace

TGuiServicesQt::~TGuiServicesQt() {
  if (FBusy)
    QApplication::restoreOverrideCursor();
}

void TGuiServicesQt::AppMessageBox(const std::string& Text, const std::string& Caption,
                                   TMsgIcon Icon) {
  ShowAppModal(FromLocal(Text), FromLocal(Caption), BoxIcon(Icon));
}

void TGuiServicesQt::WindowMessageBox(IFormWindow* Owner, const std::string& Text,
                                      const std::string& Caption) {
  QMessageBox box(QMessageBox::Information, FromLocal(Caption), FromLocal(Text),
                  QMessageBox::Ok, OwnerWidget(Owner));
  box.setWindowModality(Qt::WindowModal);
  FitCaption(box);
  box.exec();
}

bool TGuiServicesQt::QuestionBox(IFormWindow* Owner, const std::string& Text,
                                 const std::string& Caption) {
  QMessageBox box(QMessageBox::Question, FromLocal(Caption), FromLocal(Text),
                  QMessageBox::Yes | QMessageBox::No, OwnerWidget(Owner));
  box.setDefaultButton(QMessageBox::Yes);
  // Esc and the title bar's close answer No.
  box.setEscapeButton(QMessageBox::No);
  box.setWindowModality(Qt::WindowModal);
  FitCaption(box);
  return box.exec() == QMessageBox::Yes;
}

void TGuiServicesQt::NoticeBox(const std::string& Text) {
  ShowAppModal(FromLocal(Text), QGuiApplication::applicationDisplayName(),
               QMessageBox::NoIcon);
}

void TGuiServicesQt::FailureBox(const std::string& Message, const std::string& Path) {
  ShowAppModal(FromLocal(Message) + QLatin1Char('.'),
               QGuiApplication::applicationDisplayName(), QMessageBox::Critical,
               QFile::decodeName(QByteArray::fromStdString(Path)));
}

void TGuiServicesQt::SetCursor(TCursorKind Cursor) {
  const bool busy = Cursor == TCursorKind::Busy;
  if (busy == FBusy)
    return;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  FBusy = busy;
}

void TGuiServicesQt::ProcessMessages() { QCoreApplication::processEvents(); }

void TGuiServicesQt::KeepResponsive() {
  // Everything that waits: paints, and the window manager's messages (its
  // _NET_WM_PING among them, which Qt answers as it reads it). The window
  // drops its own input meanwhile.
  QCoreApplication::processEvents();
}

std::optional<std::string> TGuiServicesQt::ClipboardText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText())
    return std::nullopt;
  return data->text().toStdString(); // UTF-8
}

bool TGuiServicesQt::SetClipboardText(IFormWindow*, const std::string& Text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = QString::fromStdString(Text);
  clipboard->setText(text, QClipboard::Clipboard);
  return clipboard->text(QClipboard::Clipboard) == text;
}

std::string TGuiServicesQt::HomeFolder() {
  return QFile::encodeName(QDir::homePath()).toStdString();
}

bool TGuiServicesQt::ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) {
  QFileDialog dialog(OwnerWidget(Owner));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Without "must exist" any name is taken, and an existing file is taken
  // without a question: the dialog only picks a path.
  dialog.setFileMode((Dialog.Options & TOpenDialog::ofFileMustExist)
                         ? ((Dialog.Options & TOpenDialog::ofAllowMultiSelect)
                                ? QFileDialog::ExistingFiles
                                : QFileDialog::ExistingFile)
                         : QFileDialog::AnyFile);
  // Qt's dialog has no read-only check box, so ofHideReadOnly needs nothing.
  const QStringList filters = NameFilters(Dialog.Filter);
  dialog.setNameFilters(filters);
  if (Dialog.FilterIndex >= 1 && Dialog.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[Dialog.FilterIndex - 1]);
  if (!Dialog.FileName.empty())
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(Dialog.FileName)));

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  Dialog.Files.clear();
  for (const QString& file : dialog.selectedFiles())
    Dialog.Files.push_back(QFile::encodeName(file).toStdString());
  Dialog.FileName = Dialog.Files.front();
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0)
    Dialog.FilterIndex = static_cast<int>(chosen) + 1;
  return true;
}
