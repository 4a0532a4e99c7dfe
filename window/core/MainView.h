#pragma once

#include "window/core/GuiServices.h"

#include <string>

/// The main window's controls as its logic sees them; each toolkit's window
/// implements this over its own widgets. Texts are in the bytes the system
/// names files with.
class IMainFormView : public IFormWindow {
public:
  /// The text of edSourceData, the path of the file to read.
  virtual std::string SourceData() const = 0;
  virtual void SetSourceData(const std::string& Text) = 0;
  /// The text of edNewData, the path of the file to write.
  virtual std::string NewData() const = 0;
  virtual void SetNewData(const std::string& Text) = 0;
  /// Gives edNewData the keyboard focus with its whole text selected.
  virtual void FocusNewData() = 0;
  /// Whether rbStd (UU) is the selected format rather than rbBase64.
  virtual bool UUSelected() const = 0;
  /// Whether the menu's check item "Unix line ends (LF)" is checked; off
  /// at every start.
  virtual bool UnixLineEnds() const = 0;
  /// ProgressBar1's maximum and position, each within 0 to 65535; its
  /// minimum stays 0.
  virtual void SetProgressMax(int Max) = 0;
  virtual void SetProgressPosition(int Position) = 0;
  /// While On, the window and its controls drop mouse, key, wheel,
  /// shortcut, close and drop events as they come; nothing is kept for
  /// later. A run holds input so that no second command starts while the
  /// window repaints. Three of them are told to the form on their way out
  /// (TMainFormOmbrel::StopRequested): Esc, a click on Exit, and closing
  /// the window.
  virtual void HoldInput(bool On) = 0;
  /// Closes the window; closing the main window ends the program.
  virtual void CloseForm() = 0;
};
