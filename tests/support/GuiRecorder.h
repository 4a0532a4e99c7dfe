#pragma once

// The GUI services as tests need them: every box, cursor change, message
// pump and dialog is recorded instead of shown, and the dialog's answers are
// scripted, so nothing ever waits for a user.

#include "window/core/GuiServices.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TRecordedBox {
  std::string Kind; ///< "app", "window", "question", "notice" or "failure"
  std::string Text;
  std::string Caption; ///< empty where the platform puts the title
  TMsgIcon Icon = TMsgIcon::None;
  std::string Path; ///< failure boxes: the file concerned
};

struct TRecordedDialog {
  unsigned Options;
  std::string Filter;
  int FilterIndex;
  std::string FileName;
  std::vector<std::string> Files;
};

class TGuiRecorder final : public IGuiServices {
public:
  /// Everything in order: "box:<kind>:<text>", "cursor:busy", "cursor:default",
  /// "process", "dialog".
  std::vector<std::string> Log;
  std::vector<TRecordedBox> Boxes;
  std::vector<TRecordedDialog> Dialogs;
  TCursorKind Cursor = TCursorKind::Default;
  /// The next dialogs' answers: a path confirmed (with the filter chosen),
  /// or nothing for a cancel. No answer left means cancel.
  struct TAnswer {
    std::optional<std::string> FileName;
    int FilterIndex = 0; ///< 0 keeps the dialog's filter
    /// Several files confirmed together (FileName is then the first).
    std::vector<std::string> Files = {};
  };
  std::deque<TAnswer> Answers;
  /// The clipboard's text, as the window reads and writes it.
  std::optional<std::string> Clipboard;
  /// When false, the clipboard refuses what is put on it.
  bool ClipboardTakes = true;
  /// What HomeFolder names.
  std::string Home;
  /// The next question boxes' answers, true for Yes; none left means No.
  std::deque<bool> QuestionAnswers;
  /// Runs while a box "shows", to look at the window at that moment.
  std::function<void(const TRecordedBox&)> OnBox;
  /// KeepResponsive calls during runs; kept out of Log, as they come by the
  /// clock. OnKeepResponsive runs in each, where a Qt test pumps events.
  int KeepResponsiveCalls = 0;
  std::function<void()> OnKeepResponsive;

  void AppMessageBox(const std::string& Text, const std::string& Caption,
                     TMsgIcon Icon) override {
    Show({"app", Text, Caption, Icon, {}});
  }
  void WindowMessageBox(IFormWindow*, const std::string& Text,
                        const std::string& Caption) override {
    Show({"window", Text, Caption, TMsgIcon::Information, {}});
  }
  bool QuestionBox(IFormWindow*, const std::string& Text,
                   const std::string& Caption) override {
    Show({"question", Text, Caption, TMsgIcon::None, {}});
    if (QuestionAnswers.empty())
      return false;
    const bool yes = QuestionAnswers.front();
    QuestionAnswers.pop_front();
    return yes;
  }
  void NoticeBox(const std::string& Text) override {
    Show({"notice", Text, {}, TMsgIcon::None, {}});
  }
  void FailureBox(const std::string& Message, const std::string& Path) override {
    Show({"failure", Message, {}, TMsgIcon::Stop, Path});
  }
  void SetCursor(TCursorKind Kind) override {
    Cursor = Kind;
    Log.push_back(Kind == TCursorKind::Busy ? "cursor:busy" : "cursor:default");
  }
  void ProcessMessages() override { Log.push_back("process"); }
  void KeepResponsive() override {
    ++KeepResponsiveCalls;
    if (OnKeepResponsive)
      OnKeepResponsive();
  }
  std::optional<std::string> ClipboardText() override { return Clipboard; }
  bool SetClipboardText(IFormWindow*, const std::string& Text) override {
    if (ClipboardTakes)
      Clipboard = Text;
    return ClipboardTakes;
  }
  std::string HomeFolder() override { return Home; }
  bool ExecuteOpenDialog(IFormWindow*, TOpenDialog& Dialog) override {
    Log.push_back("dialog");
    Dialogs.push_back(
        {Dialog.Options, Dialog.Filter, Dialog.FilterIndex, Dialog.FileName, Dialog.Files});
    if (Answers.empty())
      return false;
    const TAnswer answer = Answers.front();
    Answers.pop_front();
    if (!answer.FileName)
      return false;
    // What the real dialog keeps between uses.
    Dialog.FileName = *answer.FileName;
    Dialog.Files = answer.Files.empty() ? std::vector<std::string>{*answer.FileName} : answer.Files;
    if (answer.FilterIndex)
      Dialog.FilterIndex = answer.FilterIndex;
    return true;
  }

  std::vector<TRecordedBox> BoxesOf(const std::string& Kind) const {
    std::vector<TRecordedBox> found;
    for (const auto& box : Boxes)
      if (box.Kind == Kind)
        found.push_back(box);
    return found;
  }

private:
  void Show(const TRecordedBox& Box) {
    Boxes.push_back(Box);
    Log.push_back("box:" + Box.Kind + ":" + Box.Text);
    if (OnBox)
      OnBox(Box);
  }
};
