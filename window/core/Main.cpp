#include "window/core/Main.h"

#include "window/core/FileNames.h"
#include "window/core/OpenFilter.h"

#include "desktop/Association.h"
#include "worker/DisplayText.h"
#include "files/Exceptions.h"
#include "files/FileApi.h"
#include "files/FileChannels.h"
#include "files/NameRules.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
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

bool TMainFormOmbrel::CheckBoxes(const char* SourceMissingText, bool OneFile) {
  const std::vector<std::string> sources = SourcePaths();
  if (!std::all_of(sources.begin(), sources.end(),
                   [](const std::string& Path) { return FileApi::FileExists(Path); })) {
    FServices.AppMessageBox(SourceMissingText, "Error", TMsgIcon::Stop);
    return false;
  }
  if (OneFile && sources.size() > 1) {
    FServices.AppMessageBox("Encoding takes one file at a time: choose one file to encode, "
                            "not several.",
                            "Error", TMsgIcon::Stop);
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
  DecodeSources(SourcePaths(), FView.NewData());
}

TDecodeOutcome TMainFormOmbrel::RunSession(const TDecodeJob& Job, int* NotDecoded) {
  TDecodeEvents events;
  events.Notice = [this](const std::string& Text) { FServices.NoticeBox(Text); };
  std::exception_ptr failure;
  events.Failure = [&](const std::exception&) {
    if (!failure)
      failure = std::current_exception();
  };
  events.NotDecoded = [NotDecoded](const std::string&, int Files) {
    if (NotDecoded)
      *NotDecoded += Files;
  };
  events.Progress = [this](int32_t Max, int32_t Position) {
    return WorkerProgress(FWorker.get(), Max, Position);
  };
  const TDecodeOutcome outcome = RunDecode(Job, events);
  if (failure)
    std::rethrow_exception(failure);
  return outcome;
}

void TMainFormOmbrel::DecodeSources(const std::vector<std::string>& Sources,
                                    const std::string& Dest) {
  TDecodeJob job;
  for (const std::string& path : Sources)
    job.Sources.push_back({path});
  int more = 0;
  FLastSource = Sources.front();
  RunWorker("Stop decoding?", "Decoding is completed", [&]() -> std::optional<std::string> {
    FWorker->FSourceName = FView.SourceData();
    FWorker->FDestName = Dest;
    // The first file goes to the destination box, whatever the texts
    // hold; the others are counted, and offered below.
    job.Dest = Dest;
    job.FirstToDest = true;
    const TDecodeOutcome outcome = RunSession(job, &more);
    if (outcome.Files > 0)
      FWorker->FBase64 = outcome.FirstBase64;
    // No file: the notice said why. No proper end, or damage: the notice
    // says so and the bytes stay; the run did not do its whole job, so the
    // notice stands alone.
    if (outcome.Status != TDecodeStatus::Done)
      return std::nullopt;
    return "Decoding of the file is completed";
  });
  if (more == 0)
    return;

  // The other files are not dropped in silence: they go beside the first
  // when the user wants them, under their own names, none replacing a
  // file.
  std::error_code unknown;
  std::filesystem::path folder = std::filesystem::absolute(NameRules::NativePath(Dest), unknown);
  folder = (unknown ? NameRules::NativePath(Dest) : folder).parent_path();
  const std::string count = std::to_string(more) + (more == 1 ? " more file" : " more files");
  const std::string question =
      std::string(Sources.size() > 1 ? "The texts hold " : "The text holds ") + count +
      ", not decoded.\n\nWrite " + (more == 1 ? "it" : "them") + " beside the decoded file, into " +
      DisplayText::ForDisplay(NameRules::PathString(folder)) +
      "?\nA name that is taken there gets a number (name-1.ext): no file is replaced.";
  if (!FServices.QuestionBox(&FView, question, "More files"))
    return;
  job.Dest.clear();
  job.FirstToDest = false;
  job.DestFolder = FileNames::Folder(Dest);
  job.All = true;
  job.SkipFirst = true;
  job.NameClash = TNameClash::Rename;
  RunWorker("Stop decoding?", "Decoding is completed", [&]() -> std::optional<std::string> {
    const TDecodeOutcome outcome = RunSession(job, nullptr);
    if (outcome.Status != TDecodeStatus::Done || outcome.Files == 0)
      return std::nullopt;
    return "Decoding of " + std::to_string(outcome.Files) +
           (outcome.Files == 1 ? " more file is completed" : " more files is completed");
  });
}

void TMainFormOmbrel::btnEncodeClick() {
  if (!CheckBoxes("You must select file to encode first.", true))
    return;
  RunWorker("Stop encoding?", "Encoding is completed", [this]() -> std::optional<std::string> {
    FWorker->FBase64 = !FView.UUSelected();
    FWorker->FUnix = FView.UnixLineEnds();
    FWorker->FSourceName = SourcePaths().front();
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
  OpenDlg.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist |
                    TOpenDialog::ofAllowMultiSelect;
  OpenDlg.Filter = OpenFilter::Browse;
  OpenDlg.Files.clear();
  if (!OpenDlg.Execute())
    return;
  TakeSources(OpenDlg.Files.empty() ? std::vector<std::string>{OpenDlg.FileName}
                                    : OpenDlg.Files);
}

void TMainFormOmbrel::TakeSources(std::vector<std::string> Paths) {
  if (Paths.empty())
    return;
  // A set in the order a shell lists it: posts named part1, part2... come
  // in their order.
  std::sort(Paths.begin(), Paths.end());
  Paths.erase(std::unique(Paths.begin(), Paths.end()), Paths.end());
  const bool set = Paths.size() > 1;
  FView.SetSourceData(set ? FileNames::SetText(Paths) : Paths.front());
  // The run's first file comes from the first text that names one.
  std::string dest;
  for (const std::string& path : Paths) {
    dest = DecodedName(path);
    if (!dest.empty())
      break;
  }
  if (dest.empty())
    dest = FileNames::ChangeFileExt(set ? Paths.front() : FView.SourceData(), FormatExt());
  FLastSource = Paths.front();
  ProposeDestination(dest);
  FView.FocusNewData();
}

std::vector<std::string> TMainFormOmbrel::SourcePaths() const {
  const std::string text = FView.SourceData();
  if (!FileApi::FileExists(text)) {
    if (std::vector<std::string> set = FileNames::SetPaths(text); !set.empty())
      return set;
  }
  return {text};
}

std::string TMainFormOmbrel::DecodedName(const std::string& Source) {
  std::string head;
  if (FileApi::ReadStart(Source, HeadSize, head) != 0)
    return {};
  // The decode session's own look, and its rules for a name from outside
  // text: what it would write first is what is proposed.
  const TFirstFile first = FirstFileOfText(head, head.size() < HeadSize);
  std::string dest;
  if (first.Kind == TFirstFile::TKind::Named && !first.Name.empty())
    dest = FileNames::Folder(Source) + first.Name;
  else if (first.Kind == TFirstFile::TKind::PlainBase64)
    dest = FileNames::WithoutBase64Ext(Source);
  // An existing file would be replaced by Decode: propose it only when the
  // user chooses it.
  return dest.empty() || FileApi::Exists(dest) ? std::string() : dest;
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
      if (FServices.QuestionBox(&FView, FStopQuestion, AppTitle))
        return TProgressMeter::StopRun;
      FCloseAsked = false;
    }
    FServed = std::chrono::steady_clock::now();
  }
  return static_cast<int32_t>(
      std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
}

void TMainFormOmbrel::item_AddToRegClick() { Association::AssociateUueExtension(); }

std::vector<std::string> TMainFormOmbrel::DroppedFiles(const std::vector<std::string>& Paths) {
  if (Paths.empty() ||
      !std::all_of(Paths.begin(), Paths.end(), [](const std::string& Path) {
        return !Path.empty() && FileApi::FileExists(Path);
      }))
    return {};
  // A set is shown in quotes: a name holding one cannot be.
  if (Paths.size() > 1 && FileNames::SetText(Paths).empty())
    return {};
  return Paths;
}
