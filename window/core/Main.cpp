#include "window/core/Main.h"

#include "window/core/FileNames.h"
#include "window/core/OpenFilter.h"

#include "desktop/Association.h"
#include "worker/DisplayText.h"
#include "files/Exceptions.h"
#include "files/FileApi.h"
#include "files/FileChannels.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <utility>

namespace {

/// The bar's range is 16 bits; a longer run is scaled into it.
constexpr int64_t BarLimit = 65535;

/// Units of progress between two looks at the clock, at most: often enough
/// on a slow disk, rare enough to cost nothing next to the work.
constexpr int64_t ClockStep = 4096;

/// How much of a source is searched for a begin line.
constexpr size_t HeadSize = 64 * 1024;

/// Characters in a UTF-8 text: every byte that does not continue one.
size_t CharacterCount(const std::string& Text) {
  return static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

} // namespace

TMainFormOmbrel::TMainFormOmbrel(IMainFormView& View, IGuiServices& Services,
                                 std::vector<std::string> Arguments)
    : OpenDlg(Services, &View), FView(View), FServices(Services),
      FArguments(std::move(Arguments)) {
  OpenDlg.FilterIndex = OpenFilter::BrowseStartIndex;
}

TMainFormOmbrel::~TMainFormOmbrel() { FormDestroy(); }

void TMainFormOmbrel::Guarded(const std::function<void()>& Handler) {
  // No toolkit lets an exception pass its event loop: this is the one place
  // where a failure that leaves a handler ends, shown to the user.
  try {
    Handler();
  } catch (const EInOutError& e) {
    FServices.FailureBox(FailureText(e), e.Path());
  } catch (const Exception& e) {
    FServices.FailureBox(e.what(), DisplayText::ForDisplay(e.Path()));
  } catch (const std::bad_alloc&) {
    FServices.FailureBox("Out of memory", {});
  } catch (const std::exception& e) {
    FServices.FailureBox(e.what(), {});
  } catch (...) {
    FServices.FailureBox("Unknown failure", {});
  }
}

void TMainFormOmbrel::FormCreate() {
  FWorker = std::make_unique<TOmbrel>();
  FWorker->FOnProgress = [this](TOmbrel* Sender, int32_t Max, int32_t Position) {
    return WorkerProgress(Sender, Max, Position);
  };
  FWorker->FOnNotice = [this](const std::string& Text) { FServices.NoticeBox(Text); };

  // One path on the command line: an existing file is the source, anything
  // else names the destination. It is taken as given. An encoded file, as
  // the desktop opens one, also names the file it decodes to; the user then
  // only presses Decode. No name is derived from any other file.
  if (!FArguments.empty()) {
    const std::string& path = FArguments.front();
    if (FileApi::FileExists(path)) {
      FView.SetSourceData(path);
      FLastSource = path;
      if (const std::string decoded = DecodedName(path); !decoded.empty())
        ProposeDestination(decoded);
    } else {
      FView.SetNewData(path);
    }
  }
}

void TMainFormOmbrel::btnExitClick() { FView.CloseForm(); }

bool TMainFormOmbrel::CheckBoxes(const char* SourceMissingText) {
  if (!FileApi::FileExists(FView.SourceData())) {
    FServices.AppMessageBox(SourceMissingText, "Error", TMsgIcon::Stop);
    return false;
  }
  // Five characters, not one: a name shorter than that is taken for a slip.
  if (CharacterCount(FView.NewData()) < 5) {
    FServices.AppMessageBox("You must specify the destination file first.", "Error",
                            TMsgIcon::Stop);
    return false;
  }
  return true;
}

void TMainFormOmbrel::RunWorker(const char* StopQuestion, const char* DoneCaption,
                                const std::function<std::optional<std::string>()>& Run) {
  FServices.ProcessMessages();
  FServices.SetCursor(TCursorKind::Busy);
  std::optional<std::string> done;
  bool stopped = false;
  {
    // The window repaints during the run (WorkerProgress) but takes no
    // input: a second command cannot start, and nothing is left to replay.
    struct THold {
      TMainFormOmbrel& Form;
      explicit THold(TMainFormOmbrel& f) : Form(f) {
        Form.FView.HoldInput(true);
        Form.FRunning = true;
      }
      ~THold() {
        Form.FRunning = false;
        Form.FStopAsked = false;
        Form.FView.HoldInput(false);
      }
    } hold(*this);
    FStopQuestion = StopQuestion;
    FCloseAsked = false;
    FServed = std::chrono::steady_clock::now();
    try {
      done = Run();
    } catch (const ERunStopped&) {
      // The user stopped it: the files the run was writing are dropped,
      // the destination is as it was, and there is nothing to tell.
      stopped = true;
    } catch (...) {
      // A failed run gets no completion box: only the failure box, shown by
      // the guard once the cursor and the bar are back.
      FServices.SetCursor(TCursorKind::Default);
      FView.SetProgressPosition(0);
      throw;
    }
  }
  FServices.SetCursor(TCursorKind::Default);
  if (done)
    FServices.WindowMessageBox(&FView, *done, DoneCaption);
  FView.SetProgressPosition(0);
  if (stopped && std::exchange(FCloseAsked, false))
    FView.CloseForm(); // Exit or the close box brought the question
  FCloseAsked = false;
}

void TMainFormOmbrel::StopRequested(bool Close) {
  if (!FRunning)
    return;
  FStopAsked = true;
  FCloseAsked = FCloseAsked || Close;
}

namespace {

/// Resets what a clipboard run wrote into the worker, however it ends: the
/// next run from a file must not read the text or write beside it.
struct TClipboardFields {
  TOmbrel& Worker;
  ~TClipboardFields() {
    Worker.FSourceText = nullptr;
    Worker.FDestText = nullptr;
    Worker.FDestFolder.clear();
    Worker.FRename = false;
  }
};

} // namespace

void TMainFormOmbrel::btnDecodeClick() {
  if (!CheckBoxes("You must select file to decode first."))
    return;
  RunWorker("Stop decoding?", "Decoding is completed", [this]() -> std::optional<std::string> {
    FWorker->FSourceName = FView.SourceData();
    FWorker->FDestName = FView.NewData();
    FLastSource = FWorker->FSourceName;
    // No begin line: the worker has shown its notice and written nothing.
    // No proper end: the notice says so, and the bytes stay; the run did not
    // do its whole job, so the notice stands alone.
    if (FWorker->Decode() != TDecodeResult::Done)
      return std::nullopt;
    return "Decoding of the file is completed";
  });
}

void TMainFormOmbrel::btnEncodeClick() {
  if (!CheckBoxes("You must select file to encode first."))
    return;
  RunWorker("Stop encoding?", "Encoding is completed", [this]() -> std::optional<std::string> {
    FWorker->FBase64 = !FView.UUSelected();
    FWorker->FUnix = FView.UnixLineEnds();
    FWorker->FSourceName = FView.SourceData();
    FWorker->FDestName = FView.NewData();
    FLastSource = FWorker->FSourceName;
    FWorker->Encode();
    return "Encoding of the file is completed";
  });
}

bool TMainFormOmbrel::DestinationChosen() const {
  const std::string dest = FView.NewData();
  return !dest.empty() && dest != FProposedDest;
}

void TMainFormOmbrel::ProposeDestination(const std::string& Path) {
  FView.SetNewData(Path);
  FProposedDest = FView.NewData();
}

std::string TMainFormOmbrel::ClipboardFolder() {
  const std::string source = FView.SourceData();
  if (FileApi::FileExists(source))
    return FileNames::Folder(source);
  if (!FLastSource.empty() && FileApi::FileExists(FLastSource))
    return FileNames::Folder(FLastSource);
  return FServices.HomeFolder();
}

void TMainFormOmbrel::item_DecodeClipboardClick() {
  const std::optional<std::string> text = FServices.ClipboardText();
  if (!text || text->empty()) {
    FServices.AppMessageBox("The clipboard holds no text to decode.", "Error", TMsgIcon::Stop);
    return;
  }
  // The user's own destination is checked as the Decode button checks it.
  std::string dest, folder;
  if (DestinationChosen()) {
    if (CharacterCount(FView.NewData()) < 5) {
      FServices.AppMessageBox("You must specify the destination file first.", "Error",
                              TMsgIcon::Stop);
      return;
    }
    dest = FView.NewData();
  } else {
    folder = ClipboardFolder();
  }
  RunWorker("Stop decoding?", "Decoding is completed",
            [&]() -> std::optional<std::string> {
              const TClipboardFields reset{*FWorker};
              FWorker->FSourceName = ClipboardName;
              FWorker->FSourceText = &*text;
              FWorker->FDestName = dest;
              FWorker->FDestFolder = folder;
              FWorker->FRename = dest.empty();
              if (FWorker->Decode() != TDecodeResult::Done)
                return std::nullopt;
              std::string said = "Decoding of the file is completed";
              if (dest.empty()) // the text chose the name: say where it went
                said.append(1, '\n').append(DisplayText::ForDisplay(FWorker->FDestName));
              return said;
            });
}

void TMainFormOmbrel::item_CopyEncodedClick() {
  const std::string source = FView.SourceData();
  if (!FileApi::FileExists(source)) {
    FServices.AppMessageBox("You must select file to encode first.", "Error", TMsgIcon::Stop);
    return;
  }
  // Measured as the run will read it; only a regular file has a size to
  // trust (a device or a pipe could go on for ever).
  FileApi::TPathKind kind = FileApi::TPathKind::None;
  std::optional<uint64_t> size;
  if (FileApi::Current().Kind(source, FileApi::TLinks::Follow, kind) == 0 &&
      kind == FileApi::TPathKind::File) {
    TByteChannel data;
    data.SetPath(source);
    data.OpenRead();
    size = data.Size();
    data.Abandon();
  }
  if (!size || *size > ClipboardSourceLimit) {
    FServices.AppMessageBox("The file is too large for the clipboard (more than 16 MiB). "
                            "Encode it to a file instead.",
                            "Error", TMsgIcon::Stop);
    return;
  }
  RunWorker("Stop encoding?", "Encoding is completed", [&]() -> std::optional<std::string> {
    const TClipboardFields reset{*FWorker};
    std::string text;
    FWorker->FBase64 = !FView.UUSelected();
    FWorker->FUnix = FView.UnixLineEnds();
    FWorker->FSourceName = source;
    FWorker->FDestName = ClipboardName;
    FWorker->FDestText = &text;
    FLastSource = source;
    FWorker->Encode();
    if (!FServices.SetClipboardText(&FView, text))
      throw Exception("The clipboard did not take the encoded text", {});
    return "The encoded text is on the clipboard";
  });
}

void TMainFormOmbrel::btnBrowseDestClick() {
  OpenDlg.Options = TOpenDialog::ofHideReadOnly;
  OpenDlg.Filter = OpenFilter::Browse;
  if (!OpenDlg.Execute())
    return;
  FView.SetNewData(OpenDlg.FileName);
  FProposedDest.clear(); // the user's choice
  FView.FocusNewData();
}

void TMainFormOmbrel::btnBrowseSrcClick() {
  OpenDlg.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist;
  OpenDlg.Filter = OpenFilter::Browse;
  if (!OpenDlg.Execute())
    return;
  TakeSource(OpenDlg.FileName);
}

void TMainFormOmbrel::TakeSource(const std::string& Path) {
  FView.SetSourceData(Path);
  FLastSource = Path;
  std::string dest = DecodedName(Path);
  if (dest.empty())
    dest = FileNames::ChangeFileExt(FView.SourceData(), FormatExt());
  ProposeDestination(dest);
  FView.FocusNewData();
}

std::string TMainFormOmbrel::DecodedName(const std::string& Source) {
  std::string head;
  if (FileApi::ReadStart(Source, HeadSize, head) != 0)
    return {};
  const auto begin = TOmbrel::FirstBeginLine(head, head.size() < HeadSize);
  if (!begin)
    return {};
  // The decoder's own rules for a name from outside text.
  const std::string name = TOmbrel::UsableBeginName(begin->Name);
  if (name.empty())
    return {};
  // An existing file would be replaced by Decode: propose it only when the
  // user chooses it.
  const std::string dest = FileNames::Folder(Source) + name;
  return FileApi::Exists(dest) ? std::string() : dest;
}

const char* TMainFormOmbrel::FormatExt() const {
  return FView.UUSelected() ? UUExt : Base64Ext;
}

void TMainFormOmbrel::FormDestroy() { FWorker.reset(); }

void TMainFormOmbrel::SetDestinationExt(const char* Ext) {
  const std::string dest = FView.NewData();
  if (dest.empty())
    return;
  // A proposal stays the window's with its new extension.
  const bool proposed = !DestinationChosen();
  FView.SetNewData(FileNames::ChangeFileExt(dest, Ext));
  if (proposed)
    FProposedDest = FView.NewData();
}

void TMainFormOmbrel::rbStdClick() { SetDestinationExt(UUExt); }

void TMainFormOmbrel::rbBase64Click() { SetDestinationExt(Base64Ext); }

int32_t TMainFormOmbrel::WorkerProgress(TOmbrel* /*Sender*/, int32_t Max,
                                        int32_t Position) {
  int64_t next = int64_t{Position} + ClockStep;
  if (Max <= 0) {
    FView.SetProgressPosition(0); // how far is not known
  } else {
    // Scaled, not clamped: a long run fills the bar only at its end. A
    // position past the maximum shows a full bar.
    const int64_t max = Max;
    const int64_t barMax = std::min(max, BarLimit);
    const int64_t done = std::clamp<int64_t>(Position, 0, max);
    const int64_t bar = done * barMax / max;
    FView.SetProgressMax(static_cast<int>(barMax));
    FView.SetProgressPosition(static_cast<int>(bar));
    if (bar < barMax) // the first position that draws one step more
      next = std::min(next, ((bar + 1) * max + barMax - 1) / barMax);
  }

  // Checked by the clock: how far the bar moved says nothing of the time.
  const auto now = std::chrono::steady_clock::now();
  if (now - FServed >= PaintInterval) {
    FServices.KeepResponsive();
    // Esc, Exit or the close box came meanwhile: the question waits for
    // the user, and the run with it.
    if (std::exchange(FStopAsked, false)) {
      if (FServices.AskYesNo(&FView, FStopQuestion))
        return TProgressMeter::StopRun;
      FCloseAsked = false;
    }
    FServed = std::chrono::steady_clock::now();
  }
  return static_cast<int32_t>(
      std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
}

void TMainFormOmbrel::item_AddToRegClick() { Association::AssociateUueExtension(); }

std::string TMainFormOmbrel::DroppedFile(const std::vector<std::string>& Paths) {
  if (Paths.size() != 1 || Paths.front().empty())
    return {};
  return FileApi::FileExists(Paths.front()) ? Paths.front() : std::string();
}
