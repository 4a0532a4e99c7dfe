#pragma once

// The main window on Qt Widgets: the controls built from Main.ui, their
// events forwarded to the window's logic (TMainFormOmbrel, window/core),
// which reads and sets them through IMainFormView. Qt's own parts stay here:
// the look, the system menu, dropping a file, the caption and the icon.

#include "GuiServices.h"
#include "Main.h"
#include "MainView.h"

// The controls' classes, for users of the controls below.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

class QMimeData;
class TSystemMenu;

class TMainFormOmbrelQt : public QWidget, public IMainFormView {
  Q_OBJECT

public:
  /// Builds the window from its form and runs FormCreate. Arguments are the
  /// command line's arguments after the program's path.
  TMainFormOmbrelQt(IGuiServices& Services, const QStringList& Arguments,
                    QWidget* Parent = nullptr);
  ~TMainFormOmbrelQt() override;

  /// The window's logic: its handlers, the worker and the open dialog.
  TMainFormOmbrel& Form() noexcept { return FForm; }

  // The controls, made from Main.ui and owned by the window.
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
  QAction* N1 = nullptr;
  QAction* item_AddToReg = nullptr;

  std::string SourceData() const override;
  void SetSourceData(const std::string& Text) override;
  std::string NewData() const override;
  void SetNewData(const std::string& Text) override;
  void FocusNewData() override;
  bool UUSelected() const override;
  void SetProgressMax(int Max) override;
  void SetProgressPosition(int Position) override;
  void CloseForm() override;

protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  void BuildForm();
  void Connect();
  /// The file a drag carries, as the form decides it; empty for none.
  std::string DraggedFile(const QMimeData* Data);

  TMainFormOmbrel FForm;
};
