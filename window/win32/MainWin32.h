#pragma once

// The main window on the Win32 API: a fixed-size window with the standard
// controls, their events forwarded to the window's logic (TMainFormOmbrel,
// window/core), which reads and sets them through IMainFormView. Win32's
// own parts stay here: layout at the monitor's scale, the font, the system
// menu, dropping a file, the caption and the icon.

#include "window/win32/GuiServicesWin32.h"
#include "window/core/FormDescription.h"
#include "window/core/Main.h"
#include "window/core/MainView.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

class TMainFormOmbrelWin32 final : public IMainFormView, public IWin32Window {
public:
  /// Builds the window, hidden, and runs FormCreate. Arguments are the
  /// command line's arguments after the program's path, in UTF-8.
  TMainFormOmbrelWin32(IGuiServices& Services, std::vector<std::string> Arguments);
  ~TMainFormOmbrelWin32() override;
  TMainFormOmbrelWin32(const TMainFormOmbrelWin32&) = delete;
  TMainFormOmbrelWin32& operator=(const TMainFormOmbrelWin32&) = delete;

  /// Shows the window centred on its monitor's work area.
  void Show(int ShowCommand = SW_SHOWNORMAL);

  /// The window's logic: its handlers, the worker and the open dialog.
  TMainFormOmbrel& Form() noexcept { return FForm; }
  HWND Handle() const override { return FHandle; }

  /// The system menu's own entry. A system command's low four bits are the
  /// system's, and its own commands start at 0xF000.
  static constexpr UINT AddToRegCommand = 0x0110;
  /// The entries before it: the clipboard's two commands (also by their
  /// keys, Ctrl+Shift+V and Ctrl+Shift+C) and the check item for LF line
  /// ends.
  static constexpr UINT DecodeClipboardCommand = 0x0120;
  static constexpr UINT CopyEncodedCommand = 0x0130;
  static constexpr UINT UnixLineEndsCommand = 0x0140;
  /// The client area at 96 dots per inch.
  static constexpr int ClientWidth = FormDescription::ClientWidth;
  static constexpr int ClientHeight = FormDescription::ClientHeight;

  // The controls, children of the window, made from the form's description
  // (window/core/FormDescription.h). None has the identifier of OK (1) or
  // Cancel (2): the form has no default and no cancel button.
  HWND laSourceData = nullptr;
  HWND edSourceData = nullptr;
  HWND btnBrowseSrc = nullptr;
  HWND laNewData = nullptr;
  HWND edNewData = nullptr;
  HWND btnBrowseDest = nullptr;
  HWND Label3 = nullptr;
  HWND rbStd = nullptr;
  HWND rbBase64 = nullptr;
  HWND btnEncode = nullptr;
  HWND btnDecode = nullptr;
  HWND btnExit = nullptr;
  HWND ProgressBar1 = nullptr;
  HWND imgAppIcon = nullptr;
  HWND laAppTitle = nullptr;
  HWND laEMail = nullptr;
  HWND laWeb = nullptr;
  HWND laMessage = nullptr;
  HWND Bevel1 = nullptr;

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

private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  LRESULT HandleMessage(UINT Message, WPARAM W, LPARAM L);
  void BuildForm();
  /// Sizes, fonts and places everything for the window's scale.
  void ApplyDpi(UINT Dpi);
  SIZE WindowSize() const;
  /// Moves the window there, sized for its client area at its scale.
  void Place(int Left, int Top);
  int Scale(int Pixels) const;
  void Clicked(HWND Control);
  void RadioClicked(HWND Control);
  void DropFiles(HDROP Drop);
  /// A command of the system menu's own entries, or of their keys; false
  /// for another.
  bool MenuCommand(UINT Command);
  /// Input taken while a run holds it: Esc, a click on Exit and the close
  /// box are told to the form.
  void HeldInput(const MSG& Msg);
  /// Runs an event's handler inside the form's guard.
  void Run(void (TMainFormOmbrel::*Handler)());
  void FreeGdi();

  TMainFormOmbrel FForm;
  HWND FHandle = nullptr;
  UINT FDpi = 96;
  HFONT FFont = nullptr;
  HFONT FBoldFont = nullptr;
  /// The about panel's, the message font's or a smaller size of it.
  HFONT FAboutFont = nullptr;
  HFONT FAboutBoldFont = nullptr;
  HICON FIcon = nullptr;
  HICON FBigIcon = nullptr;
  HICON FSmallIcon = nullptr;
  /// The control that had the focus when the window was last deactivated.
  HWND FFocus = nullptr;
  bool FUUSelected = true;
  bool FInputHeld = false;
  bool FUnixLineEnds = false; ///< the check item, off at every start
  HACCEL FAccelerators = nullptr;
};
