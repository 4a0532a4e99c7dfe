#include "worker/Ombrel.h"

#include "worker/DisplayText.h"
#include "codec/Kernels.h"
#include "codec/LineCodec.h"
#include "files/NameRules.h"
#include "worker/DecodeSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// What the begin line says where the system keeps no permissions.
constexpr unsigned DefaultPermissions = 0644;
constexpr const char* SourceChanged = "Source changed while it was read";

/// Releases both channels when a run ends by an exception, so that no file
/// stays held and the next run on the same paths can open them again.
class TRunGuard {
public:
  explicit TRunGuard(TOmbrel& worker)
      : FWorker(worker), FExceptions(std::uncaught_exceptions()) {}
  ~TRunGuard() {
    if (std::uncaught_exceptions() > FExceptions) {
      FWorker.FText.Abandon();
      FWorker.FData.Abandon();
    }
  }
  TRunGuard(const TRunGuard&) = delete;
  TRunGuard& operator=(const TRunGuard&) = delete;

private:
  TOmbrel& FWorker;
  int FExceptions;
};

} // namespace

void TOmbrel::FillUUTable() {
  std::copy_n(Format::UUAlphabet, 64, FTable.begin());
}

void TOmbrel::FillBase64Table() {
  std::copy_n(Format::Base64Alphabet, 64, FTable.begin());
}

std::string TOmbrel::BeginLine(bool base64, unsigned permissions,
                               const std::string& name) {
  const char mode[] = {' ', static_cast<char>('0' + (permissions >> 6 & 7)),
                       static_cast<char>('0' + (permissions >> 3 & 7)),
                       static_cast<char>('0' + (permissions & 7)), ' '};
  return (base64 ? "begin-base64" : "begin") +
         std::string(mode, sizeof mode) + name;
}

std::string TOmbrel::BeginLineName(const std::string& sourcePath) {
  const auto sep = sourcePath.find_last_of("/\\");
  return sep == std::string::npos ? sourcePath : sourcePath.substr(sep + 1);
}

void TOmbrel::Encode() {
  TRunGuard guard(*this);

  // A CR, LF or Ctrl-Z would end the begin line early: the file would
  // decode under another name, and the rest of the name as garbage.
  const std::string name =
      FBeginName.empty() ? BeginLineName(FSourceName) : FBeginName;
  if (name.find_first_of(Format::LineStops) != std::string::npos)
    throw Exception("The file name holds a line break or Ctrl-Z, which a "
                    "begin line cannot carry",
                    FBeginName.empty() ? FSourceName : FBeginName);

  const TLineEnds ends = FUnix ? TLineEnds::Lf : TLineEnds::CrLf;
  FData.SetPath(FSourceName);
  FText.SetPath(FDestName);
  if (FSourceIsStandard)
    FData.OpenReadStandard();
  else
    FData.OpenRead();
  if (FDestIsStandard)
    FText.OpenWriteStandard(ends);
  else if (FDestText)
    FText.OpenWriteMemory(*FDestText, ends);
  else
    FText.OpenWrite(ends);

  const uint64_t size = FData.Size().value_or(0);
  // Another program writing the source in place, at the same size, shows
  // only in its times: looked at before the first read and after the last.
  const FileApi::TFileStamp stamp = FData.Stamp();
  uint64_t read = 0;
  TProgressMeter::THandler handler;
  if (FOnProgress)
    handler = [this](int32_t max, int32_t position) { return FOnProgress(this, max, position); };
  FProgress.Start(size > 0 ? Format::EncodedLineCount(size, FBase64) : 0, std::move(handler));
  FLines = 0;
  const auto wrote = [this](uint64_t lines) {
    FLines += lines;
    FProgress.Report(FLines);
  };

  // The permissions travel in the mode field, so a script stays executable
  // and a private file private.
  FText.WriteLine(BeginLine(
      FBase64, FData.Permissions().value_or(DefaultPermissions), name));
  if (FBase64)
    FillBase64Table();
  else
    FillUUTable();
  wrote(1);

  // Full lines go through the line kernel, which writes the same
  // characters as TableChar over the alphabet just loaded.
  const auto alphabet =
      FBase64 ? Kernels::TAlphabet::Base64 : Kernels::TAlphabet::UU;
  const auto encodeFullLines = Kernels::Active().EncodeFullLines;
  // A block of lines at a time; a small file gets a block of its size.
  const size_t BlockLines =
      size > 0 ? std::clamp<uint64_t>(size / Format::LineBytes + 1, 64, 16384) : 16384;
  // A batch is one step of progress.
  constexpr size_t BatchLines = 1024;
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(
      BlockLines * Format::LineBytes + Kernels::InputSlack);
  // The kernel ends its lines with CR LF; LF alone means moving each line
  // back over the CRs before it.
  const size_t lineChars = Format::MaxEncodedLine - (FBase64 ? 1 : 0);

  for (;;) {
    // A file seen in place is encoded where it stands, with no copy.
    size_t got = 0;
    const uint8_t* const in = FData.ReadBlockView(block.get(), BlockLines * Format::LineBytes,
                                                  Kernels::InputSlack, got);
    // A regular file's size at open is what the text must carry; one that
    // reports 0 (those under /proc) is read to its end.
    read += got;
    if (size > 0 && (read > size ||
                     (got < BlockLines * Format::LineBytes && read != size)))
      throw Exception(SourceChanged, FSourceName);
    const size_t fullLines = got / Format::LineBytes;
    for (size_t done = 0; done < fullLines;) {
      const size_t batch = std::min(BatchLines, fullLines - done);
      char* out = FText.Reserve(batch * Format::MaxEncodedLine);
      size_t used = encodeFullLines(alphabet, in + done * Format::LineBytes,
                                    batch, out);
      if (FUnix) {
        for (size_t line = 0; line < batch; ++line) {
          std::memmove(out + line * (lineChars - 1), out + line * lineChars,
                       lineChars - 2);
          out[(line + 1) * (lineChars - 1) - 1] = '\n';
        }
        used -= batch;
      }
      FText.Commit(used);
      done += batch;
      wrote(batch);
    }
    if (const size_t rest = got % Format::LineBytes) {
      char text[Format::MaxUULineText];
      const size_t len = LineCodec::EncodeLine(
          FTable, FBase64, in + fullLines * Format::LineBytes, rest, text);
      FText.WriteLine(std::string_view(text, len));
      wrote(1);
    }
    if (got < BlockLines * Format::LineBytes)
      break; // the source has no more bytes
  }
  if (stamp.Regular && FData.Stamp() != stamp)
    throw Exception(SourceChanged, FSourceName);

  if (!FBase64) {
    FText.WriteLine(std::string_view(&FTable[0], 1));
    wrote(1);
  }
  FText.WriteLine(FBase64 && FUnix ? "====" : "end");
  wrote(1);
  FProgress.Finish(FLines);

  // The source first: the text is put in place only once nothing can fail.
  FData.CloseFile();
  FText.CloseFile();
}

TDecodeResult TOmbrel::Decode() {
  TDecodeJob job;
  TDecodeSource source{FSourceName};
  source.Text = FSourceText;
  job.Sources.push_back(source);
  job.Dest = FDestName;
  job.DestFolder = FDestFolder;
  if (FRename)
    job.NameClash = TNameClash::Rename;
  job.DestIsStandard = FDestIsStandard;
  TDecodeEvents events;
  events.Notice = FOnNotice;
  // The first failure leaves as the exception it was, once the run has
  // released every file.
  std::exception_ptr failure;
  events.Failure = [&](const std::exception&) {
    if (!failure)
      failure = std::current_exception();
  };
  if (FOnProgress)
    events.Progress = [this](int32_t max, int32_t position) {
      return FOnProgress(this, max, position);
    };
  const TDecodeOutcome outcome = RunDecode(job, events);
  if (failure)
    std::rethrow_exception(failure);
  if (outcome.Files == 0)
    return TDecodeResult::NoBeginLine;
  FBase64 = outcome.FirstBase64;
  if (FDestName.empty())
    FDestName = outcome.FirstPath;
  return outcome.Status == TDecodeStatus::Done ? TDecodeResult::Done
                                               : TDecodeResult::DoneWithNotice;
}

std::string TOmbrel::UsableBeginName(const std::string& beginName) {
  return NameRules::NameFromText(beginName);
}

