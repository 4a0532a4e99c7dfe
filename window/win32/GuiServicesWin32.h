#pragma once

#include "window/core/GuiServices.h"

#include <windows.h>

#include <string>
#include <vector>

/// A form window that Win32 boxes and dialogs can belong to: the main
/// window is one.
class IWin32Window {
public:
  virtual ~IWin32Window() = default;
  virtual HWND Handle() const = 0;
};

/// The program's GUI services on the Win32 API. Texts are UTF-8; every call
/// to the system is a wide one.
class TGuiServicesWin32 final : public IGuiServices {
public:
  ~TGuiServicesWin32() override;

  void AppMessageBox(const std::string& Text, const std::string& Caption,
                     TMsgIcon Icon) override;
  void WindowMessageBox(IFormWindow* Owner, const std::string& Text,
                        const std::string& Caption) override;
  bool QuestionBox(IFormWindow* Owner, const std::string& Text,
                   const std::string& Caption) override;
  void NoticeBox(const std::string& Text) override;
  void FailureBox(const std::string& Message, const std::string& Path) override;
  void SetCursor(TCursorKind Cursor) override;
  void ProcessMessages() override;
  void KeepResponsive() override;
  /// CF_UNICODETEXT, in UTF-8.
  std::optional<std::string> ClipboardText() override;
  bool SetClipboardText(IFormWindow* Owner, const std::string& Text) override;
  /// The user's Documents folder.
  std::string HomeFolder() override;
  bool ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) override;

  /// Whether the busy cursor shows: the windows keep it while the mouse
  /// moves over them (WM_SETCURSOR).
  static bool BusyCursor() noexcept;

  /// The application's title: the caption of its window and of its boxes.
  static constexpr const wchar_t* Title = L"Ombrel";

  /// An open-file filter ("Programs|*.exe;*.dll|...") in the form the
  /// system's dialog takes: each part ended by a NUL, the whole by another.
  static std::wstring DialogFilter(const std::string& Filter);
  /// The files a confirmed dialog returns in its buffer, with the offset
  /// of the (first) name it reports: one full path, or, when several were
  /// chosen, their folder and then their names, each ended by a NUL and
  /// the whole by another.
  static std::vector<std::string> DialogFiles(const std::wstring& Answer, size_t FileOffset);
};
