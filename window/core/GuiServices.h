#pragma once

#include <optional>
#include <string>
#include <vector>

/// Icons of the application's message boxes.
enum class TMsgIcon { None, Information, Stop };

/// The screen cursor the commands switch between.
enum class TCursorKind { Default, Busy };

/// A window that boxes and dialogs can belong to. Each toolkit's main window
/// is one, and that toolkit's services find their own window in it.
class IFormWindow {
public:
  virtual ~IFormWindow() = default;
};

class TOpenDialog;

/// Everything the window asks of its GUI platform beyond its own controls:
/// boxes, the busy cursor, pending messages and the open-file dialog. Each
/// toolkit has its implementation; tests put a recorder in its place so
/// that no box or dialog ever waits for a user. What the window asks about
/// files it asks the file layer (files/FileApi.h), whose test layers stand
/// in for it there.
class IGuiServices {
public:
  virtual ~IGuiServices() = default;

  /// Application-modal box with one OK button (the input checks' "Error").
  virtual void AppMessageBox(const std::string& Text, const std::string& Caption,
                             TMsgIcon Icon) = 0;
  /// Box modal to Owner with the information icon and one OK button.
  virtual void WindowMessageBox(IFormWindow* Owner, const std::string& Text,
                                const std::string& Caption) = 0;
  /// Box modal to Owner with the question icon and the buttons Yes (the
  /// default) and No; true for Yes. Closed any other way, it answers No.
  virtual bool QuestionBox(IFormWindow* Owner, const std::string& Text,
                           const std::string& Caption) = 0;
  /// A problem of an encoded text: no icon, the application title as caption.
  virtual void NoticeBox(const std::string& Text) = 0;
  /// A failure that left a handler: Message followed by ".", the application
  /// title as caption, the stop icon. Path, when not empty, names the file
  /// concerned below the message.
  virtual void FailureBox(const std::string& Message, const std::string& Path) = 0;
  /// Applies to all of the application's windows.
  virtual void SetCursor(TCursorKind Cursor) = 0;
  /// Handles every pending event, then returns.
  virtual void ProcessMessages() = 0;
  /// While a run works: handles the pending events, so that the windows
  /// repaint and answer the window manager, then returns. The window drops
  /// its input meanwhile (IMainFormView::HoldInput).
  virtual void KeepResponsive() = 0;
  /// The clipboard's text, in UTF-8; nullopt when it holds no text.
  virtual std::optional<std::string> ClipboardText() = 0;
  /// Puts Text (UTF-8) on the clipboard as text, for Owner (Win32 names a
  /// window as the clipboard's owner); false when the clipboard
  /// could not take it.
  virtual bool SetClipboardText(IFormWindow* Owner, const std::string& Text) = 0;
  /// The folder where the user's own files go by default: the home folder
  /// (Documents on Windows). Empty when the system names none.
  virtual std::string HomeFolder() = 0;
  /// Shows the dialog as Dialog's options and filter say; on confirmation
  /// stores the file's full path and the filter chosen back into Dialog and
  /// returns true. Cancelled: Dialog is left as it was.
  virtual bool ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) = 0;
};

/// The open-file dialog the two Browse buttons share. Between uses it keeps
/// the file name and the filter last confirmed.
class TOpenDialog {
public:
  enum TOption : unsigned {
    ofHideReadOnly = 1,  ///< no read-only check box
    ofFileMustExist = 2, ///< only an existing file can be confirmed
    ofAllowMultiSelect = 4, ///< several files can be confirmed together
  };

  TOpenDialog(IGuiServices& Services, IFormWindow* Owner)
      : FServices(Services), FOwner(Owner) {}

  unsigned Options = ofHideReadOnly | ofFileMustExist;
  /// Pairs of description and ";"-separated patterns, all joined by "|".
  std::string Filter;
  int FilterIndex = 1; ///< 1-based: the entry shown first
  std::string FileName;
  /// The files confirmed, in the dialog's order: FileName alone unless
  /// ofAllowMultiSelect let the user choose several (FileName is then the
  /// first).
  std::vector<std::string> Files;

  bool Execute() { return FServices.ExecuteOpenDialog(FOwner, *this); }

private:
  IGuiServices& FServices;
  IFormWindow* FOwner;
};
