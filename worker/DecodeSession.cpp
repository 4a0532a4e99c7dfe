#include "worker/DecodeSession.h"

#include "codec/Scanner.h"
#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "files/NameRules.h"
#include "worker/DisplayText.h"
#include "worker/Progress.h"

#include <optional>
#include <unordered_set>

using namespace Decoding;

namespace {

constexpr const char* SourceChanged = "Source changed while it was read";

/// The text channel as a decoder reads it, telling the progress of the run
/// as bytes are taken.
class TChannelInput final : public ITextInput {
public:
  TChannelInput(TTextChannel& text, TProgressMeter& progress, uint64_t before)
      : FText(text), FProgress(progress), FBefore(before) {}

  std::string_view ReadLineView() override {
    const std::string_view line = FText.ReadLineView();
    Report();
    return line;
  }
  bool LineGoesOn() const override { return FText.LineGoesOn(); }
  std::string_view ReadPiece() override {
    const std::string_view piece = FText.ReadPiece();
    Report();
    return piece;
  }
  bool SkipRestOfLine() override { return FText.SkipRestOfLine(); }
  size_t SkipLineEnds() override { return FText.SkipLineEnds(); }
  bool AtEnd() override { return FText.AtEnd(); }
  bool AtStart() const override { return FText.Taken() == 0; }
  bool ResumeAfterCtrlZ() override {
    const bool more = FText.ResumeAfterCtrlZ();
    Report();
    return more;
  }
  std::string_view Buffered() override { return FText.Buffered(); }
  void Consume(size_t size) override {
    FText.Consume(size);
    Report();
  }
  std::string_view RawBytes() override { return FText.RawBytes(); }

  /// The bytes of all texts taken so far.
  uint64_t Done() const noexcept { return FBefore + FText.Taken(); }

private:
  void Report() { FProgress.Report(Done()); }

  TTextChannel& FText;
  TProgressMeter& FProgress;
  uint64_t FBefore;
};

/// A file being written, as a decoder writes it; remembers whether a write
/// of its own failed (a failure of the text is the text's).
class TChannelOutput final : public IByteOutput {
public:
  explicit TChannelOutput(TByteChannel& data) : FData(data) {}
  uint8_t* Reserve(size_t size) override {
    try {
      return FData.Reserve(size);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  void Commit(size_t size) override { FData.Commit(size); }
  void Write(const uint8_t* data, size_t size) override {
    try {
      FData.WriteBlock(data, size);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  bool Failed() const noexcept { return FFailed; }

private:
  TByteChannel& FData;
  bool FFailed = false;
};

/// The names a run wrote, in little memory: 128 bits of each, so that a
/// run of many files with a long folder path stays small.
class TNameBook {
public:
  /// Adds a name; false when it was there already.
  bool Add(std::string_view name) { return FNames.insert(Key(name)).second; }
  bool Contains(std::string_view name) const { return FNames.contains(Key(name)); }

private:
  struct TKey {
    uint64_t A, B;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& key) const noexcept { return static_cast<size_t>(key.A); }
  };
  static TKey Key(std::string_view name) {
    // Two independent 64-bit hashes: FNV-1a, and FNV-1a from another basis
    // with each step mixed further.
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (const char c : name) {
      const auto byte = static_cast<uint8_t>(c);
      a = (a ^ byte) * 0x100000001b3ull;
      b = (b ^ byte) * 0x9E3779B97F4A7C15ull;
      b ^= b >> 29;
    }
    return {a, b ^ name.size()};
  }
  std::unordered_set<TKey, THash> FNames;
};

class TSession {
public:
  TSession(const TDecodeJob& job, const TDecodeEvents& events) : FJob(job), FEvents(events) {}
  TDecodeOutcome Run();

private:
  void DecodeText(const TDecodeSource& source);
  /// What became of a block: a file written, one that failed or was
  /// refused, none (a text that is no Base64 alone after all), or the text
  /// itself failed.
  enum class TBlock { File, Failed, NoFile, TextFailed };
  /// Decodes one block; a failure of its own is told and the text goes on.
  TBlock DecodeBlock(const TDecodeSource& source, TChannelInput& input, TScanner& scanner,
                     const TBlockStart& start);
  /// Reads a body without keeping it, to get past it.
  void SkipBody(ITextInput& input, TScanner& scanner, const TBlockStart& start);
  void Notice(const TDecodeSource& source, const std::string& text);
  void Fail(const std::exception& e);
  void StartProgress();

  const TDecodeJob& FJob;
  const TDecodeEvents& FEvents;
  TTextChannel FText;
  TByteChannel FData;
  TProgressMeter FProgress;
  bool FProgressStarted = false;
  uint64_t FTextsBefore = 0; ///< bytes of the texts before the current one
  FileApi::TFileStamp FStamp;
  TNameBook FWritten;
  bool FPlainUnnamed = false; ///< the text is Base64 alone, and no name was given
  TDecodeOutcome FOutcome;
  bool FFailed = false, FNoticed = false;
};

void TSession::Notice(const TDecodeSource& source, const std::string& text) {
  FNoticed = true;
  if (FEvents.Notice)
    FEvents.Notice(DisplayText::ForDisplay(source.Name) + text);
}

void TSession::Fail(const std::exception& e) {
  FFailed = true;
  if (FEvents.Failure)
    FEvents.Failure(e);
}

// The whole is the texts' sizes together, when every one is known: those
// held by the caller are measured now, one opened here when it is opened.
void TSession::StartProgress() {
  if (FProgressStarted)
    return;
  FProgressStarted = true;
  uint64_t whole = 0;
  for (const TDecodeSource& source : FJob.Sources) {
    std::optional<uint64_t> size;
    if (source.Held != FileApi::InvalidHandle)
      size = FileApi::Current().Size(source.Held);
    else if (&source == &FJob.Sources.front() && FJob.Sources.size() == 1)
      size = FText.Size();
    if (!size || *size == 0) {
      whole = 0;
      break;
    }
    whole += *size;
  }
  FProgress.Start(whole, FEvents.Progress);
}

TDecodeOutcome TSession::Run() {
  for (const TDecodeSource& source : FJob.Sources)
    DecodeText(source);
  FProgress.Finish(FTextsBefore);
  FOutcome.Status = FFailed    ? TDecodeStatus::Failed
                    : FNoticed ? TDecodeStatus::Noticed
                               : TDecodeStatus::Done;
  return FOutcome;
}

void TSession::DecodeText(const TDecodeSource& source) {
  try {
    if (source.OpenCode != 0)
      throw EInOutError(source.OpenCode, source.Name);
    FText.SetPath(source.Name);
    if (source.Held != FileApi::InvalidHandle)
      FText.OpenReadCopy(source.Held);
    else
      FText.OpenRead();
    StartProgress();
    FStamp = FText.Stamp();
  } catch (const std::exception& e) {
    // Not there, or it cannot be measured: the text is not read.
    FText.Abandon();
    Fail(e);
    return;
  }

  TChannelInput input(FText, FProgress, FTextsBefore);
  TScanner scanner(input);
  int files = 0, more = 0;
  bool textFailed = false;
  FPlainUnnamed = false;
  try {
    while (auto start = scanner.Next()) {
      if (!FJob.All && files > 0) {
        if (start->Kind != TBlockKind::PlainBase64)
          ++more;
        continue;
      }
      const TBlock block = DecodeBlock(source, input, scanner, *start);
      if (block == TBlock::TextFailed) {
        textFailed = true;
        break;
      }
      if (block != TBlock::NoFile)
        ++files; // one that failed counts as the text's first too
    }
  } catch (const std::exception& e) {
    textFailed = true;
    Fail(e);
  }
  if (textFailed) {
    FText.Abandon();
  } else {
    if (files == 0) {
      Notice(source, ": No begin marker found.");
      FFailed = true;
      if (FPlainUnnamed && FEvents.PlainBase64Unnamed)
        FEvents.PlainBase64Unnamed(source.Name);
    }
    if (more > 0 && FEvents.NotDecoded)
      FEvents.NotDecoded(source.Name, more);
    try {
      FText.CloseFile();
    } catch (const std::exception& e) {
      Fail(e);
    }
  }
  FTextsBefore = input.Done();
}

TSession::TBlock TSession::DecodeBlock(const TDecodeSource& source, TChannelInput& input,
                                       TScanner& scanner, const TBlockStart& start) {
  const bool plain = start.Kind == TBlockKind::PlainBase64;
  const bool base64 = plain || start.Kind == TBlockKind::BeginBase64;
  const bool named = FJob.Dest.empty() && !FJob.DestIsStandard;
  if (plain && named) {
    // Base64 alone names no file: it is only told, if it is that.
    TNullOutput nothing;
    TBodyResult result = MakeBodyDecoder(start)->Decode(input, nothing);
    FPlainUnnamed = FPlainUnnamed || !result.NotPlain;
    if (result.Next)
      scanner.Push(std::move(*result.Next));
    return TBlock::NoFile;
  }
  std::string path = FJob.Dest;
  auto check = FileApi::TOpenCheck::None;
  try {
    if (named) {
      if (start.NameTooLong)
        throw Exception("The file name in the begin line is longer than " +
                            std::to_string(LineCodec::MaxName) + " bytes",
                        source.Name);
      // Outside text chose this name: only a file name is kept, so that it
      // cannot reach out of the destination folder.
      const std::string name = NameRules::NameFromText(start.Name);
      if (name.empty())
        throw Exception("No usable file name in the begin line", source.Name);
      const std::string& folder = FJob.DestFolder;
      path = folder.empty() || folder.ends_with('/') ? folder + name : folder + '/' + name;
      check = FileApi::TOpenCheck::RegularNoFollow;
      if (FWritten.Contains(path))
        throw Exception("A file of this name was written earlier in this run; not "
                        "written again",
                        path);
    }
    FData.SetPath(path);
    if (FJob.DestIsStandard) {
      FData.OpenWriteStandard();
    } else {
      try {
        FData.OpenWrite(check, plain ? 0666 : start.Permissions);
      } catch (const EInOutError& e) {
        if (e.ErrorCode() != IoCode::RefusedNotRegular)
          throw;
        throw Exception("Not a regular file; a name from a begin line is only "
                        "written as a new or regular file",
                        path);
      }
      if (named)
        FWritten.Add(path);
    }
  } catch (const std::exception& e) {
    // Refused: the block is read past, and the text goes on.
    FData.Abandon();
    Fail(e);
    SkipBody(input, scanner, start);
    return TBlock::Failed;
  }

  TChannelOutput output(FData);
  try {
    TBodyResult result = MakeBodyDecoder(start)->Decode(input, output);
    if (result.NotPlain) {
      // Not Base64 alone after all: nothing of it is kept.
      FData.Abandon();
      if (result.Next)
        scanner.Push(std::move(*result.Next));
      return TBlock::NoFile;
    }
    if (result.End == TBodyEnd::NoEnd)
      Notice(source, ": No end line.");
    if (result.Damage)
      Notice(source, std::string(": The text is damaged (") + result.Damage + ").");
    if (result.Next)
      scanner.Push(std::move(*result.Next));
    // The decode stops at the body's end, short of the text's end: a text
    // changed meanwhile shows in its size or time.
    if (FStamp.Regular && FText.Stamp() != FStamp)
      throw Exception(SourceChanged, source.Name);
  } catch (const std::exception& e) {
    // A write of the file failed: the text goes on. Anything else is the
    // text's own failure, and nothing more is read of it.
    FData.Abandon();
    Fail(e);
    return output.Failed() ? TBlock::Failed : TBlock::TextFailed;
  }
  try {
    FData.CloseFile();
  } catch (const std::exception& e) {
    Fail(e);
    return TBlock::Failed;
  }
  if (FOutcome.Files++ == 0) {
    FOutcome.FirstPath = path;
    FOutcome.FirstBase64 = base64;
  }
  return TBlock::File;
}

void TSession::SkipBody(ITextInput& input, TScanner& scanner, const TBlockStart& start) {
  TNullOutput nothing;
  TBodyResult result = MakeBodyDecoder(start)->Decode(input, nothing);
  if (result.Next)
    scanner.Push(std::move(*result.Next));
}

} // namespace

TDecodeOutcome RunDecode(const TDecodeJob& job, const TDecodeEvents& events) {
  return TSession(job, events).Run();
}
