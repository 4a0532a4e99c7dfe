#pragma once

#include "GuiServices.h"
#include "ui_Main.h"

#include <Ombrel.h>

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QMenu;
class QMimeData;
class TSystemMenu;

/// The program's one window: the two path boxes, the format choice, the
/// Encode, Decode and Exit buttons, the progress bar and the about panel. It
/// owns the codec worker for its whole life.
class TMainFormOmbrel : public QWidget, public Ui::TMainFormOmbrel {
  Q_OBJECT

public:
  /// Builds the window from its form and runs FormCreate. Arguments are the
  /// command line's arguments after the program's path.
  TMainFormOmbrel(IGuiServices& Services, const QStringList& Arguments,
                  QWidget* Parent = nullptr);
  ~TMainFormOmbrel() override;

  TOpenDialog OpenDlg;
  TSystemMenu* sm1 = nullptr; ///< the window's system menu, fed by pm1
  QMenu* pm1 = nullptr;
  QAction* N1 = nullptr;
  QAction* item_AddToReg = nullptr;

  /// The worker, for tests to look at; the window stays its only owner.
  const TOmbrel* Worker() const noexcept { return FWorker.get(); }

  /// The worker's progress: the bar's maximum, then its position.
  /// Shows the run's progress; returns the next position that can change
  /// what the bar draws.
  int32_t WorkerProgress(TOmbrel* Sender, int32_t Max, int32_t Position);

  /// Extensions of the two formats' encoded files.
  static constexpr const char* UUExt = ".uue";
  static constexpr const char* Base64Ext = ".xxe";

public Q_SLOTS:
  void FormCreate(QObject* Sender);
  void btnExitClick(QObject* Sender);
  void btnDecodeClick(QObject* Sender);
  void btnEncodeClick(QObject* Sender);
  void btnBrowseDestClick(QObject* Sender);
  void btnBrowseSrcClick(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void rbStdClick(QObject* Sender);
  void rbBase64Click(QObject* Sender);
  /// Registers the ".uue" extension; the association wires it.
  void item_AddToRegClick(QObject* Sender);

protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  /// Every handler runs inside this: a failure that leaves the handler is
  /// shown in the failure box and the window goes on.
  template <class THandler> void Guarded(THandler&& Handler);

  /// Checks the boxes as both commands do; false when an error box was shown.
  bool CheckBoxes(const char* SourceMissingText);
  /// Runs Run under the busy cursor; Run returns whether the run did its job,
  /// and only then the completion box shows.
  template <class TRun>
  void RunWorker(const char* DoneText, const char* DoneCaption, TRun&& Run);
  /// What Browse source does with the file chosen: source box, proposed
  /// destination, focus.
  void TakeSource(const QString& Path);
  /// The file a drag carries when it is one file (not a folder); else empty.
  QString DraggedFile(const QMimeData* Data);
  void SetDestinationExt(const char* Ext);
  std::string FormatExt() const;
  void Connect();

  IGuiServices& FServices;
  QStringList FArguments;
  std::unique_ptr<TOmbrel> FWorker;
};
