#include "window/core/Main.h"

#include "window/core/FileNames.h"
#include "window/core/OpenFilter.h"

#include "desktop/Association.h"
#include "worker/DisplayText.h"
#include "files/Exceptions.h"
#include "files/FileApi.h"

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
      if (const std::string decoded = DecodedName(path); !decoded.empty())
        FView.SetNewData(decoded);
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

void TMainFormOmbrel::RunWorker(const char* DoneText, const char* DoneCaption,
                                const std::function<bool()>& Run) {
  FServices.ProcessMessages();
  FServices.SetCursor(TCursorKind::Busy);
  bool done = false;
  {
    // The window repaints during the run (WorkerProgress) but takes no
    // input: a second command cannot start, and nothing is left to replay.
    struct THold {
      IMainFormView& View;
      explicit THold(IMainFormView& v) : View(v) { View.HoldInput(true); }
      ~THold() { View.HoldInput(false); }
    } hold(FView);
    FServed = std::chrono::steady_clock::now();
    try {
      done = Run();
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
    FServices.WindowMessageBox(&FView, DoneText, DoneCaption);
  FView.SetProgressPosition(0);
}

void TMainFormOmbrel::btnDecodeClick() {
  if (!CheckBoxes("You must select file to decode first."))
    return;
  RunWorker("Decoding of the file is completed", "Decoding is completed", [this] {
    FWorker->FSourceName = FView.SourceData();
    FWorker->FDestName = FView.NewData();
    // No begin line: the worker has shown its notice and written nothing.
    // No proper end: the notice says so, and the bytes stay; the run did not
    // do its whole job, so the notice stands alone.
    return FWorker->Decode() == TDecodeResult::Done;
  });
}

void TMainFormOmbrel::btnEncodeClick() {
  if (!CheckBoxes("You must select file to encode first."))
    return;
  RunWorker("Encoding of the file is completed", "Encoding is completed", [this] {
    FWorker->FBase64 = !FView.UUSelected();
    FWorker->FSourceName = FView.SourceData();
    FWorker->FDestName = FView.NewData();
    FWorker->Encode();
    return true;
  });
}

void TMainFormOmbrel::btnBrowseDestClick() {
  OpenDlg.Options = TOpenDialog::ofHideReadOnly;
  OpenDlg.Filter = OpenFilter::Browse;
  if (!OpenDlg.Execute())
    return;
  FView.SetNewData(OpenDlg.FileName);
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
  std::string dest = DecodedName(Path);
  if (dest.empty())
    dest = FileNames::ChangeFileExt(FView.SourceData(), FormatExt());
  FView.SetNewData(dest);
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
  if (!dest.empty())
    FView.SetNewData(FileNames::ChangeFileExt(dest, Ext));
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
