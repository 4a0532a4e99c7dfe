#pragma once

// The main window on Qt Widgets: the controls built from the form's
// description (window/core/FormDescription.h), their events forwarded to the
// window's logic (TMainFormOmbrel, window/core), which reads and sets them
// through IMainFormView. Qt's own parts stay here: the look and the font,
// the system menu, dropping a file, the caption and the icon.

#include "window/core/FormDescription.h"
#include "window/core/GuiServices.h"
#include "window/core/Main.h"
#include "window/core/MainView.h"

// The controls' classes, for users of the controls below.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <vector>

class QMimeData;
class TSystemMenu;

class TMainFormOmbrelQt : public QWidget, public IMainFormView {
  Q_OBJECT

public:
  /// Builds the window from its form and runs FormCreate. Arguments are the
  /// command line's arguments after the program's path, as their bytes.
  TMainFormOmbrelQt(IGuiServices& Services, std::vector<std::string> Arguments,
                    QWidget* Parent = nullptr);
  ~TMainFormOmbrelQt() override;

  /// The window's logic: its handlers, the worker and the open dialog.
  TMainFormOmbrel& Form() noexcept { return FForm; }

  // The controls, made from the form's description and owned by the window.
  QLabel* laSourceData = nullptr;
  QLineEdit* edSourceData = nullptr;
  QPushButton* btnBrowseSrc = nullptr;
  QLabel* laNewData = nullptr;
  QLineEdit* edNewData = nullptr;
  QPushButton* btnBrowseDest = nullptr;
  QLabel* laAppTitle = nullptr;
  QPushButton* btnEncode = nullptr;
  QPushButton* btnDecode = nullptr;
  QPushButton* btnExit = nullptr;
  QLabel* imgAppIcon = nullptr;
  QLabel* laMessage = nullptr;
  QFrame* Bevel1 = nullptr;
  QRadioButton* rbStd = nullptr;
  QRadioButton* rbBase64 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* laEMail = nullptr;
  QLabel* laWeb = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  TSystemMenu* sm1 = nullptr; ///< the window's system menu, fed by pm1
  QMenu* pm1 = nullptr;
  QAction* N2 = nullptr;
  QAction* item_DecodeClipboard = nullptr;
  QAction* item_CopyEncoded = nullptr;
  QAction* item_UnixLineEnds = nullptr; ///< checkable, off at start
  QAction* N1 = nullptr;
  QAction* item_AddToReg = nullptr;

  std::string SourceData() const override;
  void SetSourceData(const std::string& Text) override;
  std::string NewData() const override;
  void SetNewData(const std::string& Text) override;
  void FocusNewData() override;
  bool UUSelected() const override;
  bool UnixLineEnds() const override;
  void SetProgressMax(int Max) override;
  void SetProgressPosition(int Position) override;
  void HoldInput(bool On) override;
  void CloseForm() override;

protected:
  /// While input is held: drops the input events of the window and its
  /// controls, telling the form of Esc, a click on Exit and a close.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  void BuildForm();
  /// A new control of Control's kind, with its caption and settings.
  QWidget* MakeControl(const FormDescription::TControl& Control);
  /// The control named Name, of class T.
  template <class T> T* Control(const char* Name) const;
  void Connect();
  /// The files a drag carries, as the form decides it; empty for none.
  std::vector<std::string> DraggedFiles(const QMimeData* Data);

  /// A path box's text as bytes. A name that is not UTF-8 shows with
  /// stand-in characters, which name no file: as long as the box shows what
  /// was put in, the bytes put in are what it holds.
  struct TPathText {
    QString Shown;
    std::string Bytes;
  };
  static void SetPath(QLineEdit* Box, TPathText& Kept, const std::string& Bytes);
  static std::string PathOf(const QLineEdit* Box, const TPathText& Kept);

  TMainFormOmbrel FForm;
  TPathText FSourceText, FNewText;
  bool FInputHeld = false;
};
