#pragma once

#include "window/core/GuiServices.h"

/// The program's GUI services on Qt Widgets. An owner window is the Qt
/// window that implements IFormWindow.
class TGuiServicesQt final : public IGuiServices {
public:
  ~TGuiServicesQt() override;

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
  std::optional<std::string> ClipboardText() override;
  bool SetClipboardText(IFormWindow* Owner, const std::string& Text) override;
  std::string HomeFolder() override;
  bool ExecuteOpenDialog(IFormWindow* Owner, TOpenDialog& Dialog) override;

private:
  bool FBusy = false;
};
