#pragma once

// The main window's logic, without a GUI toolkit: what every control's event
// does, decided here and carried out on the controls through IMainFormView
// and on the platform through IGuiServices. Each toolkit's window (window/qt)
// owns one TMainFormOmbrel, forwards its events to the handlers below and
// runs each inside Guarded.

#include "window/core/GuiServices.h"
#include "window/core/MainView.h"

#include "worker/DecodeSession.h"
#include "worker/Ombrel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The program's one window: the two path boxes, the format choice, the
/// Encode, Decode and Exit buttons, the progress bar and the about panel. It
/// owns the codec worker for its whole life.
class TMainFormOmbrel {
public:
  /// Arguments are the command line's arguments after the program's path;
  /// FormCreate reads them. View and Services must outlive the form.
  TMainFormOmbrel(IMainFormView& View, IGuiServices& Services,
                  std::vector<std::string> Arguments);
  /// Runs FormDestroy.
  ~TMainFormOmbrel();
  TMainFormOmbrel(const TMainFormOmbrel&) = delete;
  TMainFormOmbrel& operator=(const TMainFormOmbrel&) = delete;

  /// The open-file dialog both Browse buttons share.
  TOpenDialog OpenDlg;

  /// The worker, for tests to look at; the window stays its only owner.
  const TOmbrel* Worker() const noexcept { return FWorker.get(); }

  /// The window's creation event: the worker, bound to this window, and the
  /// command line's path in one of the boxes. The caption and the icon are
  /// the toolkit window's to set.
  void FormCreate();
  void btnExitClick();
  void btnDecodeClick();
  void btnEncodeClick();
  void btnBrowseDestClick();
  void btnBrowseSrcClick();
  /// The window's destruction event: frees the worker.
  void FormDestroy();
  void rbStdClick();
  void rbBase64Click();
  /// The worker's progress, Position of Max (Max 0: the whole is not
  /// known): the bar's maximum, then its position, both scaled into the
  /// bar's 16-bit range; with Max 0 the bar stays at 0. Every PaintInterval
  /// of a run it also lets the window repaint. Returns the next position it
  /// wants to hear of: the one that moves the bar, or sooner so that the
  /// time is looked at often enough.
  int32_t WorkerProgress(TOmbrel* Sender, int32_t Max, int32_t Position);
  /// How long a run goes at most without the window repainting; a window
  /// manager calls a window that does not answer for a few seconds "Not
  /// Responding".
  std::chrono::milliseconds PaintInterval{100};
  /// The system menu's "Associate .UUE extension with Ombrel".
  void item_AddToRegClick();
  /// The menu's "Decode text from the clipboard" (Ctrl+Shift+V): the
  /// clipboard's text is the source, read from memory. It is decoded into
  /// the destination box's file when the user typed or chose that there;
  /// otherwise under the text's own name in the folder of the last source
  /// (else the home folder), never over an existing file: a name taken
  /// becomes the first free NAME-1.EXT. Notices and checks as for a file.
  void item_DecodeClipboardClick();
  /// The menu's "Copy encoded text" (Ctrl+Shift+C): encodes the source
  /// file, by the chosen format and line ends, onto the clipboard instead
  /// of into a file; up to ClipboardSourceLimit bytes.
  void item_CopyEncodedClick();
  /// The largest source "Copy encoded text" takes: its text, about a third
  /// larger, still pastes into a chat or a mail.
  static constexpr uint64_t ClipboardSourceLimit = uint64_t{16} << 20;
  /// How the clipboard's text is named in notices.
  static constexpr const char* ClipboardName = "Clipboard";

  /// During a run, input is held (IMainFormView::HoldInput) but for three
  /// things the view tells here: Esc (Close false), a click on Exit or
  /// closing the window (Close true). At its next look at the clock the
  /// run asks "Stop encoding?" or "Stop decoding?"; Yes stops it, leaving
  /// the destination as it was, and for Close then closes the window.
  /// Outside a run this does nothing.
  void StopRequested(bool Close);
  /// Whether a run is going on.
  bool Running() const noexcept { return FRunning; }

  /// What Browse source does with the files chosen: source box, proposed
  /// destination, focus. Files dropped on the window are taken the same
  /// way. Several are one set, decoded together as the command line
  /// decodes several texts: the box shows them quoted (FileNames::SetText),
  /// in the order of their paths, as a shell lists them. The destination
  /// is the name the first encoded source decodes to (DecodedName), or else
  /// the first source with the format's extension.
  void TakeSources(std::vector<std::string> Paths);
  void TakeSource(const std::string& Path) { TakeSources({Path}); }
  /// For a source that is an encoded text: the file it decodes to, in the
  /// source's folder. That is when it is a regular file whose first 64 KiB
  /// show a block that names a usable file (FirstFileOfText), or that is
  /// Base64 alone and named as such (FileNames::WithoutBase64Ext), and
  /// nothing of that name is in the folder yet; else empty.
  std::string DecodedName(const std::string& Source);
  /// The files a drop of Paths would bring: all of them when each names an
  /// existing file (not a folder) and, for several, none holds a double
  /// quote; else none. An item that is not a local file comes as an empty
  /// path.
  std::vector<std::string> DroppedFiles(const std::vector<std::string>& Paths);
  /// The files the source box names: a set written as TakeSources writes
  /// it, or else the box's text as one path. A text that names an existing
  /// file is that file, quotes and all.
  std::vector<std::string> SourcePaths() const;

  /// Runs an event handler as the platform's default exception handler
  /// would: a failure that leaves it is shown in the failure box, and the
  /// window goes on.
  void Guarded(const std::function<void()>& Handler);

  /// Extensions of the two formats' encoded files.
  static constexpr const char* UUExt = ".uue";
  static constexpr const char* Base64Ext = ".xxe";
  /// The caption of a question that is the application's own.
  static constexpr const char* AppTitle = "Ombrel";

private:
  /// Checks the boxes as both commands do; false when an error box was
  /// shown. Every file of a set must exist; OneFile refuses a set.
  bool CheckBoxes(const char* SourceMissingText, bool OneFile = false);
  /// Runs a decode session for the window: its notices in notice boxes,
  /// progress on the bar; the first failure leaves as the exception it
  /// was, once the run has released every file. NotDecoded counts the
  /// files left out.
  TDecodeOutcome RunSession(const TDecodeJob& Job, int* NotDecoded);
  /// Decodes the source files, the first file into the destination box,
  /// and offers the texts' other files after.
  void DecodeSources(const std::vector<std::string>& Sources, const std::string& Dest);
  /// Runs Run under the busy cursor; Run returns the completion box's text
  /// when the run did its whole job, and only then the box shows.
  /// StopQuestion is asked when the user wants to stop the run.
  void RunWorker(const char* StopQuestion, const char* DoneCaption,
                 const std::function<std::optional<std::string>()>& Run);
  /// Whether the destination box holds a name the user typed or chose,
  /// rather than one the window proposed (or nothing).
  bool DestinationChosen() const;
  /// Proposes Path as the destination: into the box, remembered as the
  /// window's own.
  void ProposeDestination(const std::string& Path);
  /// Where a clipboard's text lands under its own name.
  std::string ClipboardFolder();
  void SetDestinationExt(const char* Ext);
  const char* FormatExt() const;

  IMainFormView& FView;
  IGuiServices& FServices;
  /// When the window last repainted during the run.
  std::chrono::steady_clock::time_point FServed;
  std::vector<std::string> FArguments;
  std::unique_ptr<TOmbrel> FWorker;
  /// The destination the window last proposed; the box holding anything
  /// else holds the user's choice.
  std::string FProposedDest;
  /// The file last taken as a source (Browse, a drop, the command line, a
  /// run).
  std::string FLastSource;
  bool FRunning = false;
  /// Asked to stop by the user, not yet asked back; then close.
  bool FStopAsked = false;
  bool FCloseAsked = false;
  const char* FStopQuestion = "";
};
