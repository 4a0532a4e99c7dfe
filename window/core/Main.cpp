#include "Main.h"

#include "FileNames.h"
#include "OpenFilter.h"

#include <Association.h>
#include <Exceptions.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

namespace {

/// The bar's range is 16 bits; counts beyond it are held at its top.
constexpr int32_t BarLimit = 65535;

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
      FArguments(std::move(Arguments)) {}

TMainFormOmbrel::~TMainFormOmbrel() { FormDestroy(); }

void TMainFormOmbrel::Guarded(const std::function<void()>& Handler) {
  // No toolkit lets an exception pass its event loop: this is the one place
  // where a failure that leaves a handler ends, shown to the user.
  try {
    Handler();
  } catch (const Exception& e) {
    FServices.FailureBox(e.what(), e.Path());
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
  // else names the destination. It is taken as given; no name is derived.
  if (!FArguments.empty()) {
    const std::string& path = FArguments.front();
    if (FServices.FileExists(path))
      FView.SetSourceData(path);
    else
      FView.SetNewData(path);
  }
}

void TMainFormOmbrel::btnExitClick() { FView.CloseForm(); }

bool TMainFormOmbrel::CheckBoxes(const char* SourceMissingText) {
  if (!FServices.FileExists(FView.SourceData())) {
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
  try {
    done = Run();
  } catch (...) {
    // A failed run gets no completion box: only the failure box, shown by
    // the guard once the cursor and the bar are back.
    FServices.SetCursor(TCursorKind::Default);
    FView.SetProgressPosition(0);
    throw;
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
    return FWorker->Decode() != TDecodeResult::NoBeginLine;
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
  FView.SetNewData(FileNames::ChangeFileExt(FView.SourceData(), FormatExt()));
  FView.FocusNewData();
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
  // A run of unknown size has nothing to show in proportion.
  if (Max <= 0)
    return std::numeric_limits<int32_t>::max();
  // The bar holds 16 bits: a larger whole is shown in proportion.
  const int64_t max = Max;
  const int barMax = static_cast<int>(std::min<int64_t>(max, BarLimit));
  const int value = static_cast<int>(std::clamp<int64_t>(Position, 0, max) * barMax / max);
  FView.SetProgressMax(barMax);
  FView.SetProgressPosition(value);
  // A full bar stays full for the rest of the run: no more calls needed.
  // Otherwise the next call worth having is the first position that moves
  // the bar by a step.
  if (value >= barMax)
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(((value + 1) * max + barMax - 1) / barMax);
}

void TMainFormOmbrel::item_AddToRegClick() { Association::AssociateUueExtension(); }

std::string TMainFormOmbrel::DroppedFile(const std::vector<std::string>& Paths) {
  if (Paths.size() != 1 || Paths.front().empty())
    return {};
  return FServices.FileExists(Paths.front()) ? Paths.front() : std::string();
}
