#include "worker/DecodeSession.h"

#include "codec/Bodies.h"
#include "codec/Crc32Combine.h"
#include "codec/Scanner.h"
#include "codec/StringInput.h"
#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "files/NameRules.h"
#include "worker/DisplayText.h"
#include "worker/Progress.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace Decoding;

namespace {

constexpr const char* SourceChanged = "Source changed while it was read";

/// A name in a folder that may end in its separator already.
std::string InFolder(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  if (folder.ends_with('\\') || folder.ends_with(':'))
    return folder + name;
#endif
  return folder.empty() || folder.ends_with('/') ? folder + name : folder + '/' + name;
}

/// The file name a block is written under in a folder: the one name rule
/// over the name its text gives; empty when no usable name is left. A run
/// and a look at a text's start (FirstFileOfText) name files here alike.
std::string BlockFileName(const TBlockStart& start) {
  return start.NameTooLong ? std::string() : NameRules::NameFromText(start.Name);
}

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
  bool RawMore() override { return FText.RawMore(); }

  /// The bytes of all texts taken so far.
  uint64_t Done() const noexcept { return FBefore + FText.Taken(); }

private:
  void Report() { FProgress.Report(Done()); }

  TTextChannel& FText;
  TProgressMeter& FProgress;
  uint64_t FBefore;
};

/// A file being written, as a decoder writes it; remembers whether a write
/// of its own failed (a failure of the text is the text's). A part placed
/// far past what the file holds may go aside (TAside).
class TChannelOutput final : public IByteOutput {
public:
  /// Where a part goes that the file cannot take at its place yet: the
  /// channel to write it to, or null to write it in place.
  using TAside = std::function<TByteChannel*(uint64_t position, uint64_t size)>;

  /// standard: the channel writes standard output, which goes only on.
  explicit TChannelOutput(TByteChannel& data, bool standard = false, TAside aside = {})
      : FData(data), FTarget(&data), FStandard(standard), FAside(std::move(aside)) {}
  uint8_t* Reserve(size_t size) override {
    try {
      return FTarget->Reserve(size);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  void Commit(size_t size) override { FTarget->Commit(size); }
  void Write(const uint8_t* data, size_t size) override {
    try {
      FTarget->WriteBlock(data, size);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  void Place(uint64_t position, uint64_t size) override {
    try {
      if (TByteChannel* const aside = FAside ? FAside(position, size) : nullptr) {
        FTarget = aside;
        FWentAside = true;
        return;
      }
      PlaceAt(FData, position, FStandard);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  bool Failed() const noexcept { return FFailed; }
  bool WentAside() const noexcept { return FWentAside; }

  /// Moves a file's channel to a place: a file seeks; standard output goes
  /// only on, with zeros over a gap.
  static void PlaceAt(TByteChannel& data, uint64_t position, bool standard) {
    if (!standard) {
      data.SeekTo(position);
      return;
    }
    if (position < data.Position())
      throw Exception("Standard output takes the parts of a file in their order only",
                      data.Path());
    static const uint8_t Zeros[4096] = {};
    while (data.Position() < position)
      data.WriteBlock(Zeros, static_cast<size_t>(
                                 std::min<uint64_t>(sizeof Zeros, position - data.Position())));
  }

private:
  TByteChannel& FData;
  TByteChannel* FTarget;
  bool FStandard;
  TAside FAside;
  bool FFailed = false;
  bool FWentAside = false;
};

/// The names a run wrote, in little memory: 128 bits of each, so that a
/// run of many files with a long folder path stays small; with each, a
/// number for the name's use.
class TNameBook {
public:
  /// Adds a name; false when it was there already.
  bool Add(std::string_view name) { return FNames.emplace(Key(name), 0).second; }
  bool Contains(std::string_view name) const { return FNames.contains(Key(name)); }
  /// The number kept with a name (0 for a name new to the book).
  uint32_t& Number(std::string_view name) { return FNames[Key(name)]; }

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
  std::unordered_map<TKey, uint32_t, THash> FNames;
};

/// Part numbers a file has: in ranges, so that 10^5 parts in order take
/// one.
class TPartSet {
public:
  void Add(uint64_t n) { Add(n, n); }
  /// Adds first to last.
  void Add(uint64_t first, uint64_t last) {
    auto at = std::lower_bound(FRanges.begin(), FRanges.end(), first,
                               [](const auto& range, uint64_t x) { return range.second + 1 < x; });
    if (at == FRanges.end() || at->first > last + 1) {
      FRanges.insert(at, {first, last});
      return;
    }
    at->first = std::min(at->first, first);
    at->second = std::max(at->second, last);
    auto next = at + 1;
    while (next != FRanges.end() && next->first <= at->second + 1) {
      at->second = std::max(at->second, next->second);
      next = FRanges.erase(next);
    }
  }
  /// How many it has.
  uint64_t Count() const {
    uint64_t n = 0;
    for (const auto& [first, last] : FRanges)
      n += last - first + 1;
    return n;
  }
  bool Has(uint64_t n) const {
    const auto at = std::lower_bound(FRanges.begin(), FRanges.end(), n,
                                     [](const auto& range, uint64_t x) { return range.second < x; });
    return at != FRanges.end() && at->first <= n;
  }
  /// Those of 1 to total it lacks, said as "2, 5-7 and 9", with how many.
  std::string Missing(uint64_t total, uint64_t& count) const {
    std::vector<std::string> spans;
    count = 0;
    uint64_t from = 1;
    const auto gap = [&](uint64_t first, uint64_t last) {
      if (first > last)
        return;
      count += last - first + 1;
      if (spans.size() < 20)
        spans.push_back(first == last ? std::to_string(first)
                                      : std::to_string(first) + "-" + std::to_string(last));
      else if (spans.size() == 20)
        spans.push_back("more");
    };
    for (const auto& [first, last] : FRanges) {
      if (first > total)
        break;
      gap(from, first - 1);
      from = last + 1;
    }
    gap(from, total);
    std::string text;
    for (size_t i = 0; i < spans.size(); ++i)
      text += (i == 0 ? "" : i + 1 == spans.size() ? " and " : ", ") + spans[i];
    return text;
  }

private:
  std::vector<std::pair<uint64_t, uint64_t>> FRanges; ///< sorted, apart
};

/// A file of the run, from its first block to its close: its channel, and
/// what a file posted in parts still waits for.
struct TOutput {
  std::string Path;
  std::string Source; ///< the text that last wrote to it: its notices name it
  TByteChannel Data;
  bool Base64 = false;
  bool Named = false; ///< under a name a text gave
  /// The run's first file, which a run before wrote (SkipFirst): decoded
  /// into a file never put in place, and nothing of it told.
  bool Discard = false;
  TUUBody::TAlphabet Alphabet = TUUBody::TAlphabet::Undecided;
  bool Cut = false;   ///< its last body ended with its text
  bool NoEnd = false; ///< a body of it ended without its end
  bool Ended = false; ///< its end came
  const char* Damage = nullptr;
  std::string DamageSource;
  // A file posted in parts that say their numbers.
  uint32_t Total = 0; ///< 0: the posts say none
  std::string Stem;
  uint32_t Next = 2;  ///< the part that goes on the file's end next
  TPartSet Parts;
  // A file posted in yEnc parts, placed by their offsets.
  std::string Key;        ///< the name and size its parts give; empty: none
  uint64_t Size = 0;      ///< the file's bytes, as its posts say
  uint64_t Extent = 0;    ///< the end of what was written
  TPartSet Bytes;         ///< the bytes its parts placed, from 0
  std::string CutSource;  ///< a part that came without its "=yend"
  /// The CRC-32 of bytes 0 to CrcUpTo, pieces after them waiting, and the
  /// file's CRC-32 as its posts say it; no check once a piece is unsure.
  uint64_t CrcUpTo = 0;
  uint32_t Crc = 0;
  std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> CrcPieces; ///< offset, size, CRC
  std::optional<uint32_t> FileCrc;
  bool CrcUnsure = false;
  /// The bytes its parts brought: the file grows no farther past them than
  /// Bound says, so that a text cannot make a file of sizes it does not
  /// hold (a hole of a terabyte is written out as zeros on some systems).
  uint64_t Decoded = 0;
  uint64_t Bound() const { return (uint64_t{16} << 20) + 1024 * Decoded; }
  /// Parts that lay past Bound when they came: in a file of their own, in
  /// their order there, until the end.
  struct TFarPart {
    uint64_t At;       ///< in Far
    uint64_t Position; ///< in the file
    uint64_t Bytes;
  };
  std::unique_ptr<TByteChannel> Far;
  uint64_t FarEnd = 0;
  std::vector<TFarPart> FarParts;
  bool Concluded = false; ///< what it lacks was told
  /// Notices of its conclusion, said once it has its name (a numbered one
  /// when its own was taken): OfFile ones name the file, the others Path.
  struct TTold {
    bool OfFile;
    std::string Path;
    std::string Text;
  };
  std::vector<TTold> Told;
};

/// A later post of a file that came before those ahead of it: decoded
/// aside until they come.
struct TSpill {
  TPartTag Tag;
  std::string Source;
  std::unique_ptr<TByteChannel> Data;
  bool Ended = false;
  const char* Damage = nullptr;
  size_t Text = 0; ///< the text it came in, counted from 0
};

class TSession {
public:
  TSession(const TDecodeJob& job, const TDecodeEvents& events)
      : FJob(job), FEvents(events),
        FHold(!job.Dest.empty() && job.Sources.size() > 1) {}
  TDecodeOutcome Run();

private:
  /// What became of a block: a file written or going on, one that failed
  /// or was refused, a part kept aside, another file of the text left out
  /// (the first only was asked for), none, or the text itself failed.
  /// Kept: the file that has its name was kept as it was (TNameClash::Keep).
  enum class TBlock { File, Failed, Aside, Skipped, NoFile, TextFailed, Kept };

  void DecodeText(const TDecodeSource& source);
  TBlock DecodeStart(const TDecodeSource& source, TChannelInput& input, TScanner& scanner,
                     const TBlockStart& start, bool firstOnly);
  /// Decodes a body into an output; updates what the file waits for.
  TBlock DecodeBody(const TDecodeSource& source, TChannelInput& input, TScanner& scanner,
                    TOutput& output, const TBlockStart& start);
  TBlock DecodeContinuation(const TDecodeSource& source, TChannelInput& input,
                            TScanner& scanner, const TBlockStart& start, bool firstOnly);
  TBlock DecodeYEncPart(const TDecodeSource& source, TChannelInput& input, TScanner& scanner,
                        const TBlockStart& start, bool firstOnly);
  /// What a yEnc part brought to its file.
  void TakeYEncPart(const TDecodeSource& source, TOutput& output, const TBlockStart& start,
                    const TBodyResult& result, uint64_t placed, bool aside);
  /// Reads a body without keeping it, to get past it.
  void SkipBody(ITextInput& input, TScanner& scanner, const TBlockStart& start);

  /// A new file for a block: its name by the one rule, created. Null when
  /// refused (told as a failure).
  /// Opens the file of a block; null when it failed or was refused, or
  /// (kept) when the file that has its name is kept.
  TOutput* OpenFile(const TDecodeSource& source, const TBlockStart& start, bool& kept);
  /// Puts a file in place under its name, or by the job's rule for a name
  /// that is taken; tells what became of it.
  void PlaceFile(TOutput& output);
  /// Whether a later post belongs to a file whose first was kept.
  bool OfKeptFile(const TPartTag& tag) const;
  /// Says what the file lacks, and puts it in place (when the run holds
  /// its file, at the run's end).
  void CloseFile(TOutput* output);
  void DropFile(TOutput* output);
  /// The file a later post of a file goes to.
  TOutput* FileForPart(const std::optional<TPartTag>& tag);
  /// Says what a file posted in yEnc parts lacks, and gives it its size.
  void ConcludeYEnc(TOutput& output);
  /// Puts the posts kept aside that now follow on a file's end.
  void TakeSpills(TOutput& output);
  /// Closes the file whose last post the text ended in, if no later post
  /// went on with it.
  void ClosePending();
  void FinishFiles();

  void Notice(const std::string& path, const std::string& text);
  /// A notice naming the file itself.
  void FileNotice(TOutput& output, const std::string& text);
  void Keep(const std::string& path);
  void Fail(const std::exception& e);
  void StartProgress();
  std::string SpillPath() const;

  const TDecodeJob& FJob;
  const TDecodeEvents& FEvents;
  /// Several texts and one destination: they must make one file, which is
  /// put in place only when the run has seen them all.
  const bool FHold;
  TTextChannel FText;
  TProgressMeter FProgress;
  bool FProgressStarted = false;
  uint64_t FTextsBefore = 0; ///< bytes of the texts before the current one
  FileApi::TFileStamp FStamp;
  TNameBook FWritten;
  std::vector<std::unique_ptr<TOutput>> FFiles; ///< open, oldest first
  TOutput* FPending = nullptr; ///< its last post ended with its text
  /// The file written last: the others open wait without their buffers.
  TOutput* FActive = nullptr;
  TOutput* FTextFirst = nullptr; ///< the current text's first file
  std::vector<TSpill> FSpills;
  size_t FTextIndex = 0;
  int FOpened = 0;             ///< files the run began
  /// yEnc files whose parts go no more: refused, or done.
  TNameBook FClosedKeys;
  TNameBook FLeftOut;          ///< the current text's files left out
  bool FTooMany = false;
  bool FFinishing = false;
  bool FPlainUnnamed = false;  ///< the text is Base64 alone, and no name was given
  bool FSkipped = false;       ///< SkipFirst: the run's first file was met
  /// The file whose conclusion is being told: its notices wait for its name.
  TOutput* FConcluding = nullptr;
  /// Names the run numbered, with the next number to try for each.
  TNameBook FNumbers;
  /// Files posted in parts whose first post was kept: (parts, subject);
  /// yEnc files kept, by name and size; whether the last file begun was
  /// kept (its later posts that say no number go with it).
  std::vector<std::pair<uint32_t, std::string>> FKeptParts;
  TNameBook FKeptKeys;
  bool FLastKept = false;
  TDecodeOutcome FOutcome;
  bool FFailed = false, FNoticed = false;
};

void TSession::Notice(const std::string& path, const std::string& text) {
  FNoticed = true;
  if (FConcluding)
    FConcluding->Told.push_back({false, path, text});
  else if (FEvents.Notice)
    FEvents.Notice(DisplayText::ForDisplay(path) + text);
}

void TSession::FileNotice(TOutput& output, const std::string& text) {
  if (FConcluding == &output) {
    FNoticed = true;
    output.Told.push_back({true, {}, text});
  } else {
    Notice(output.Path, text);
  }
}

void TSession::Keep(const std::string& path) {
  if (FEvents.Kept)
    FEvents.Kept(path);
}

bool TSession::OfKeptFile(const TPartTag& tag) const {
  for (const auto& [total, stem] : FKeptParts)
    if (total == tag.Total && (stem.empty() || tag.Stem.empty() || stem == tag.Stem))
      return true;
  return false;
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
    if (source.Text)
      size = source.Text->size();
    else if (source.Held != FileApi::InvalidHandle)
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
  // A folder that is not there fails the run once, not once per block.
  if (!FJob.DestFolder.empty() && FJob.Dest.empty() && !FJob.DestIsStandard) {
    FileApi::TPathKind kind = FileApi::TPathKind::None;
    int code = FileApi::Current().Kind(FJob.DestFolder, FileApi::TLinks::Follow, kind);
    if (code == 0 && kind != FileApi::TPathKind::Folder)
      code = IoCode::PathNotFound;
    if (code != 0) {
      try {
        throw EInOutError(code, FJob.DestFolder);
      } catch (const std::exception& e) {
        Fail(e);
      }
      FOutcome.Status = TDecodeStatus::Failed;
      return FOutcome;
    }
  }
  for (const TDecodeSource& source : FJob.Sources) {
    DecodeText(source);
    if (FTooMany)
      break;
  }
  if (FTooMany) {
    // Nothing is written: the destination stays as it was.
    while (!FFiles.empty())
      DropFile(FFiles.back().get());
    for (TSpill& spill : FSpills)
      spill.Data->Abandon();
    FOutcome = {};
    FOutcome.Status = TDecodeStatus::TooManyFiles;
    return FOutcome;
  }
  FinishFiles();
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
    FText.SetWaitForReader(FJob.WaitForReader);
    if (source.Text)
      FText.OpenReadMemory(*source.Text);
    else if (source.Held != FileApi::InvalidHandle)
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
  int files = 0, parts = 0, more = 0;
  bool textFailed = false;
  FPlainUnnamed = false;
  FTextFirst = nullptr;
  // With one file for Dest, a file left out is counted once over the
  // texts its parts are in.
  if (!FJob.FirstToDest)
    FLeftOut = {};
  try {
    // What went wrong in a mail's parts is said as it is found.
    const auto mailNotices = [&] {
      for (const std::string& text : scanner.TakeNotices())
        Notice(source.Name, text);
    };
    while (auto start = scanner.Next()) {
      // One file for Dest: every text's files after the run's first are
      // only counted.
      const bool firstOnly = !FJob.All && (files > 0 || (FJob.FirstToDest && FOpened > 0));
      mailNotices();
      const TBlock block = DecodeStart(source, input, scanner, *start, firstOnly);
      mailNotices();
      if (FTooMany)
        return;
      if (block == TBlock::TextFailed) {
        textFailed = true;
        break;
      }
      if (block == TBlock::File || block == TBlock::Failed || block == TBlock::Kept) {
        // One that failed, or was kept, counts as the text's first too.
        ++files;
      } else if (block == TBlock::Aside) {
        ++parts;
      } else if (block == TBlock::Skipped) {
        ++more;
      }
    }
    mailNotices();
  } catch (const std::exception& e) {
    textFailed = true;
    Fail(e);
  }
  if (!FJob.All && FTextFirst) {
    // Without all, parts of the text's other files are not kept.
    std::erase_if(FSpills, [&](TSpill& spill) {
      const bool other = spill.Text == FTextIndex &&
                         (spill.Tag.Total != FTextFirst->Total ||
                          (!FTextFirst->Stem.empty() && spill.Tag.Stem != FTextFirst->Stem));
      if (other)
        spill.Data->Abandon();
      return other;
    });
  }
  ++FTextIndex;
  if (textFailed) {
    FText.Abandon();
  } else {
    if (files == 0 && parts == 0) {
      ClosePending();
      // A run after the first tells only of the files it writes.
      if (!FJob.SkipFirst) {
        Notice(source.Name, ": No begin marker found.");
        FFailed = true;
        if (FPlainUnnamed && FEvents.PlainBase64Unnamed)
          FEvents.PlainBase64Unnamed(source.Name);
      }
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

TSession::TBlock TSession::DecodeStart(const TDecodeSource& source, TChannelInput& input,
                                       TScanner& scanner, const TBlockStart& start,
                                       bool firstOnly) {
  if (start.Kind == TBlockKind::Continuation)
    return DecodeContinuation(source, input, scanner, start, firstOnly);
  if (start.Kind == TBlockKind::YEnc && (start.YBegin.Part || start.YBegin.Total))
    return DecodeYEncPart(source, input, scanner, start, firstOnly);
  const bool plain = start.Kind == TBlockKind::PlainBase64;
  const bool named = FJob.Dest.empty() && !FJob.DestIsStandard;
  if (firstOnly) {
    // Without all: the text's other files are only counted.
    SkipBody(input, scanner, start);
    return plain ? TBlock::NoFile : TBlock::Skipped;
  }
  if (plain && (named || (FHold && FOpened > 0))) {
    // Base64 alone names no file: it is only told, if it is that. Nor is
    // it a second file for one destination, unless it is that.
    TNullOutput nothing;
    TBodyResult result = MakeBodyDecoder(start)->Decode(input, nothing);
    if (named && FJob.SkipFirst && !FSkipped && !result.NotPlain) {
      // The run's first file, written under the name given it before.
      FSkipped = true;
      if (result.Next)
        scanner.Push(std::move(*result.Next));
      return TBlock::File;
    }
    FPlainUnnamed = FPlainUnnamed || !result.NotPlain;
    FTooMany = !named && !result.NotPlain;
    if (result.Next)
      scanner.Push(std::move(*result.Next));
    return TBlock::NoFile;
  }
  // Another file: the one whose last post the text ended in gets no more.
  ClosePending();
  bool kept = false;
  TOutput* const output = OpenFile(source, start, kept);
  if (FTooMany)
    return TBlock::NoFile;
  if (!output) {
    SkipBody(input, scanner, start);
    if (kept && start.Tag && start.Tag->Number == 1 && !plain) {
      // Its later posts go with it, and those that came already too.
      FKeptParts.emplace_back(start.Tag->Total, start.Tag->Stem);
      std::erase_if(FSpills, [&](TSpill& spill) {
        const bool its = OfKeptFile(spill.Tag);
        if (its)
          spill.Data->Abandon();
        return its;
      });
    }
    FLastKept = kept;
    return kept ? TBlock::Kept : TBlock::Failed;
  }
  if (start.Tag && start.Tag->Number == 1 && !plain) {
    output->Total = start.Tag->Total;
    output->Stem = start.Tag->Stem;
    output->Parts.Add(1);
  }
  return DecodeBody(source, input, scanner, *output, start);
}

TSession::TBlock TSession::DecodeBody(const TDecodeSource& source, TChannelInput& input,
                                      TScanner& scanner, TOutput& output,
                                      const TBlockStart& start) {
  if (FActive != &output) {
    // Files waiting for their parts hold no buffer meanwhile.
    if (FActive) {
      try {
        FActive->Data.Park();
      } catch (const std::exception& e) {
        Fail(e);
      }
    }
    FActive = &output;
  }
  TChannelOutput::TAside aside;
  if (!output.Key.empty())
    aside = [&](uint64_t position, uint64_t size) -> TByteChannel* {
      if (position + size <= std::max(output.Bound(), output.Extent))
        return nullptr;
      if (!output.Far) {
        output.Far = std::make_unique<TByteChannel>();
        output.Far->SetPath(SpillPath());
        output.Far->OpenWrite();
      }
      output.Far->SeekTo(output.FarEnd);
      output.FarParts.push_back({output.FarEnd, position, 0});
      return output.Far.get();
    };
  TChannelOutput to(output.Data, FJob.DestIsStandard, std::move(aside));
  TBodyResult result;
  const uint64_t placed = output.Extent;
  try {
    // A yEnc part goes where its "=ypart" line says, else after the last.
    if (!output.Key.empty())
      TChannelOutput::PlaceAt(output.Data, placed, FJob.DestIsStandard);
    std::unique_ptr<TBodyDecoder> decoder;
    if (start.Kind == TBlockKind::Continuation)
      decoder = InItsPart(start, std::make_unique<TUUBody>(output.Alphabet, start.FirstData));
    else
      decoder = MakeBodyDecoder(start);
    result = decoder->Decode(input, to);
    // The decode stops at the body's end, short of the text's end: a text
    // changed meanwhile shows in its size or time.
    if (FStamp.Regular && FText.Stamp() != FStamp)
      throw Exception(SourceChanged, source.Name);
  } catch (const std::exception& e) {
    // A write of the file failed: the text goes on. Anything else is the
    // text's own failure, and nothing more is read of it.
    DropFile(&output);
    Fail(e);
    return to.Failed() ? TBlock::Failed : TBlock::TextFailed;
  }
  if (result.NotPlain) {
    // Not Base64 alone after all: nothing of it is kept, and no file was
    // begun.
    DropFile(&output);
    --FOpened;
    if (result.Next)
      scanner.Push(std::move(*result.Next));
    return TBlock::NoFile;
  }
  output.Source = source.Name;
  if (output.Alphabet == TUUBody::TAlphabet::Undecided && start.Kind != TBlockKind::BeginBase64 &&
      start.Kind != TBlockKind::PlainBase64)
    output.Alphabet = result.XX ? TUUBody::TAlphabet::XX : TUUBody::TAlphabet::UU;
  if (result.Damage && !output.Damage) {
    output.Damage = result.Damage;
    output.DamageSource = source.Name;
  }
  output.Cut = result.End == TBodyEnd::Cut;
  output.Ended = output.Ended || result.End == TBodyEnd::End;
  output.NoEnd = result.End == TBodyEnd::NoEnd;
  if (result.Next)
    scanner.Push(std::move(*result.Next));
  if (!output.Key.empty()) {
    TakeYEncPart(source, output, start, result, placed, to.WentAside());
    return TBlock::File;
  }
  if (output.Cut || (output.Total > 0 && result.End == TBodyEnd::NextPart))
    FPending = &output;
  TakeSpills(output);
  // A file posted in parts waits for them all; any other is done.
  const bool waiting = output.Total > 0 ? !(output.Ended && output.Next > output.Total)
                                        : output.Cut || result.End == TBodyEnd::NextPart;
  if (!waiting)
    CloseFile(&output);
  return TBlock::File;
}

TSession::TBlock TSession::DecodeContinuation(const TDecodeSource& source, TChannelInput& input,
                                              TScanner& scanner, const TBlockStart& start,
                                              bool firstOnly) {
  TOutput* const output = FileForPart(start.Tag);
  const uint32_t number = start.Tag ? start.Tag->Number : 0;
  if (FJob.FirstToDest && FOpened > 0 && !output) {
    // A post of a file left out: Dest takes the first file alone.
    SkipBody(input, scanner, start);
    return TBlock::Aside;
  }
  const bool there = output && (FJob.All || FTextFirst == nullptr || output == FTextFirst);
  if (there && (!start.Tag || output->Total == 0 || number == output->Next)) {
    // The next part of the file, in its place.
    if (start.Tag && output->Total > 0)
      output->Parts.Add(number);
    ++output->Next;
    if (!FTextFirst)
      FTextFirst = output;
    return DecodeBody(source, input, scanner, *output, start);
  }
  if (!output && !firstOnly && (start.Tag ? OfKeptFile(*start.Tag) : FLastKept)) {
    // A later post of a file kept as it was: the text is no failure.
    SkipBody(input, scanner, start);
    return TBlock::Kept;
  }
  if ((firstOnly && FTextFirst) || !start.Tag || number <= 1 ||
      (output && number < output->Next)) {
    // A part of no file here, or one that came already.
    SkipBody(input, scanner, start);
    return TBlock::NoFile;
  }
  // A later part before those ahead of it: aside until they come (without
  // all, only for the text's first file).
  if (!FJob.All && FTextFirst &&
      (FTextFirst->Total != start.Tag->Total ||
       (!FTextFirst->Stem.empty() && FTextFirst->Stem != start.Tag->Stem))) {
    SkipBody(input, scanner, start);
    return TBlock::NoFile;
  }
  TSpill spill;
  spill.Text = FTextIndex;
  spill.Tag = *start.Tag;
  spill.Source = source.Name;
  spill.Data = std::make_unique<TByteChannel>();
  TChannelOutput to(*spill.Data);
  try {
    spill.Data->SetPath(SpillPath());
    spill.Data->OpenWrite();
    TUUBody body(output ? output->Alphabet : TUUBody::TAlphabet::Undecided, start.FirstData);
    TBodyResult result = body.Decode(input, to);
    if (FStamp.Regular && FText.Stamp() != FStamp)
      throw Exception(SourceChanged, source.Name);
    spill.Ended = result.End == TBodyEnd::End;
    spill.Damage = result.Damage;
    if (result.Next)
      scanner.Push(std::move(*result.Next));
    spill.Data->Park();
  } catch (const std::exception& e) {
    spill.Data->Abandon();
    Fail(e);
    return to.Failed() ? TBlock::Failed : TBlock::TextFailed;
  }
  FSpills.push_back(std::move(spill));
  return TBlock::Aside;
}

TSession::TBlock TSession::DecodeYEncPart(const TDecodeSource& source, TChannelInput& input,
                                          TScanner& scanner, const TBlockStart& start,
                                          bool firstOnly) {
  // The parts of one file share its name and size.
  const std::string key = start.Name + '\0' + std::to_string(start.YBegin.Size);
  TOutput* output = nullptr;
  for (const auto& file : FFiles)
    if (file->Key == key)
      output = file.get();
  // With FirstToDest the one file open is the run's first, whatever text
  // its parts are in.
  if (firstOnly && (!output || (output != FTextFirst && !FJob.FirstToDest))) {
    // Without all: another file of the text, counted once.
    SkipBody(input, scanner, start);
    return FLeftOut.Add(key) && !output ? TBlock::Skipped : TBlock::NoFile;
  }
  if (!output && FKeptKeys.Contains(key)) {
    // A part of a file kept as it was: the text is no failure.
    SkipBody(input, scanner, start);
    return TBlock::Kept;
  }
  if (!output && FClosedKeys.Contains(key)) {
    // A part of a file done, or refused, already (a post sent again).
    SkipBody(input, scanner, start);
    return TBlock::NoFile;
  }
  if (!output) {
    ClosePending();
    bool kept = false;
    output = OpenFile(source, start, kept);
    if (FTooMany)
      return TBlock::NoFile;
    if (!output) {
      FClosedKeys.Add(key);
      if (kept)
        FKeptKeys.Add(key);
      FLastKept = kept;
      SkipBody(input, scanner, start);
      return kept ? TBlock::Kept : TBlock::Failed;
    }
    output->Key = key;
    output->Size = start.YBegin.Size;
    output->Total = static_cast<uint32_t>(std::min<uint64_t>(start.YBegin.Total.value_or(0), UINT32_MAX));
    output->Ended = true; // each part ends by itself: a cut one is told apart
  } else if (!FTextFirst) {
    FTextFirst = output;
  }
  return DecodeBody(source, input, scanner, *output, start);
}

void TSession::TakeYEncPart(const TDecodeSource& source, TOutput& output,
                            const TBlockStart& start, const TBodyResult& result,
                            uint64_t placed, bool aside) {
  const uint64_t offset = result.Part ? result.Part->Begin - 1 : placed;
  const uint64_t size = result.Part ? result.Part->Size() : result.Bytes;
  const uint64_t written = result.Part && result.Part->End > start.YBegin.Size
                               ? 0
                               : std::min(result.Bytes, size);
  output.Decoded += written;
  if (aside) {
    output.FarParts.back().Bytes = written;
    output.FarEnd += written;
    try {
      output.Far->Park();
    } catch (const std::exception& e) {
      Fail(e);
    }
  } else {
    output.Extent = std::max(output.Extent, offset + written);
  }
  if (written > 0)
    output.Bytes.Add(offset, offset + written - 1);
  if (start.YBegin.Part)
    output.Parts.Add(*start.YBegin.Part);
  if (result.End != TBodyEnd::End)
    output.CutSource = source.Name;
  // The file's CRC-32 from its parts', as they come to follow each other.
  if (result.End == TBodyEnd::End && !result.Damage && result.Bytes == size)
    output.CrcPieces.emplace_back(offset, size, result.Crc);
  else
    output.CrcUnsure = true;
  if (result.YEnd && result.YEnd->Crc)
    output.FileCrc = result.YEnd->Crc;
  for (bool joined = true; joined && !output.CrcUnsure;) {
    joined = false;
    for (auto piece = output.CrcPieces.begin(); piece != output.CrcPieces.end(); ++piece) {
      const auto [at, length, crc] = *piece;
      if (at != output.CrcUpTo)
        continue;
      const auto both = Crc32Combine(output.Crc, crc, length);
      output.CrcUnsure = !both;
      output.Crc = both.value_or(0);
      output.CrcUpTo += length;
      output.CrcPieces.erase(piece);
      joined = true;
      break;
    }
  }
  // Done when every part came (by their numbers, or by their bytes when
  // the posts say no number of parts).
  uint64_t missing = 0;
  const bool whole = output.Total > 0 ? (output.Parts.Missing(output.Total, missing), missing == 0)
                                      : output.Bytes.Count() >= output.Size;
  if (whole) {
    FClosedKeys.Add(output.Key);
    CloseFile(&output);
  }
}

TOutput* TSession::FileForPart(const std::optional<TPartTag>& tag) {
  if (tag) {
    // The file of as many parts, the same subject first.
    TOutput* found = nullptr;
    for (const auto& file : FFiles)
      if (file->Key.empty() && file->Total == tag->Total && (!found || file->Stem == tag->Stem))
        found = file.get();
    if (found)
      return found;
  }
  // Untold, or a file whose first post told nothing: the one whose last
  // post the text ended in, in the order given.
  return FPending && (!tag || FPending->Total == 0) ? FPending : nullptr;
}

void TSession::TakeSpills(TOutput& output) {
  if (output.Total == 0)
    return;
  for (bool took = true; took;) {
    took = false;
    for (auto spill = FSpills.begin(); spill != FSpills.end(); ++spill) {
      if (spill->Tag.Total != output.Total || spill->Tag.Number != output.Next ||
          (!spill->Tag.Stem.empty() && !output.Stem.empty() && spill->Tag.Stem != output.Stem))
        continue;
      try {
        TByteChannel& data = *spill->Data;
        data.SeekTo(0);
        std::vector<uint8_t> block(64 * 1024);
        while (const size_t got = data.ReadBlock(block.data(), block.size()))
          output.Data.WriteBlock(block.data(), got);
      } catch (const std::exception& e) {
        Fail(e);
      }
      spill->Data->Abandon();
      output.Parts.Add(output.Next++);
      output.Ended = output.Ended || spill->Ended;
      if (spill->Damage && !output.Damage) {
        output.Damage = spill->Damage;
        output.DamageSource = spill->Source;
      }
      FSpills.erase(spill);
      took = true;
      break;
    }
  }
}

std::string TSession::SpillPath() const {
  // Beside the files the run writes; a new file that is never put in place
  // under this name.
  std::string folder;
  if (FJob.DestIsStandard)
    folder = NameRules::PathString(std::filesystem::temp_directory_path());
  else if (!FJob.Dest.empty())
    folder = NameRules::PathString(NameRules::NativePath(FJob.Dest).parent_path());
  else
    folder = FJob.DestFolder;
  if (folder.empty())
    return ".ombrel-part";
  return folder.ends_with('/') ? folder + ".ombrel-part" : folder + "/.ombrel-part";
}

TOutput* TSession::OpenFile(const TDecodeSource& source, const TBlockStart& start, bool& kept) {
  kept = false;
  const bool plain = start.Kind == TBlockKind::PlainBase64;
  const bool discard = FJob.SkipFirst && !FSkipped;
  const bool named = FJob.Dest.empty() && !FJob.DestIsStandard && !discard;
  if (FHold && FOpened > 0 && !FJob.FirstToDest) {
    // One destination, and the texts hold more than one file.
    FTooMany = true;
    return nullptr;
  }
  auto output = std::make_unique<TOutput>();
  output->Path = FJob.Dest;
  output->Source = source.Name;
  output->Base64 = plain || start.Kind == TBlockKind::BeginBase64 || start.MimeBase64;
  output->Named = named;
  if (discard) {
    FSkipped = true;
    output->Discard = true;
    output->Path = SpillPath();
  }
  try {
    auto check = FileApi::TOpenCheck::None;
    if (named) {
      const char* const where = start.Kind == TBlockKind::Mime ? "the message" : "the begin line";
      if (start.NameTooLong)
        throw Exception(std::string("The file name in ") + where + " is longer than " +
                            std::to_string(LineCodec::MaxName) + " bytes",
                        source.Name);
      // Outside text chose this name: only a file name is kept, so that it
      // cannot reach out of the destination folder.
      const std::string name = BlockFileName(start);
      if (name.empty())
        throw Exception(std::string("No usable file name in ") + where, source.Name);
      const std::string& folder = FJob.DestFolder;
      const auto inFolder = [&](const std::string& file) { return InFolder(folder, file); };
      output->Path = inFolder(name);
      check = FileApi::TOpenCheck::RegularNoFollow;
      if (FJob.NameClash == TNameClash::Refuse && FWritten.Contains(output->Path))
        throw Exception("A file of this name was written earlier in this run; not "
                        "written again",
                        output->Path);
    }
    // A new file that replaces nothing, put in place at the end under a
    // name nothing has then.
    const bool fresh = FJob.NameClash != TNameClash::Refuse && !FJob.DestIsStandard;
    if (fresh && FJob.NameClash == TNameClash::Keep &&
        (FWritten.Contains(output->Path) || FileApi::Exists(output->Path))) {
      // This look only spares decoding for nothing: a file that appears
      // under the name meanwhile is kept all the same, at the end.
      kept = true;
      Keep(output->Path);
      return nullptr;
    }
    const unsigned mode = start.Kind == TBlockKind::Begin || start.Kind == TBlockKind::BeginBase64
                              ? start.Permissions
                              : 0666;
    output->Data.SetPath(output->Path);
    output->Data.SetWaitForReader(FJob.WaitForReader);
    if (FJob.DestIsStandard) {
      output->Data.OpenWriteStandard();
    } else if (fresh) {
      output->Data.OpenWriteNew(mode);
      if (named)
        FWritten.Add(output->Path);
    } else {
      try {
        output->Data.OpenWrite(check, mode);
      } catch (const EInOutError& e) {
        if (e.ErrorCode() != IoCode::RefusedNotRegular)
          throw;
        throw Exception("Not a regular file; a name from a begin line is only "
                        "written as a new or regular file",
                        output->Path);
      }
      if (named)
        FWritten.Add(output->Path);
    }
  } catch (const std::exception& e) {
    // Refused: the block is read past, and the text goes on.
    output->Data.Abandon();
    Fail(e);
    return nullptr;
  }
  ++FOpened;
  FLastKept = false;
  if (!FTextFirst)
    FTextFirst = output.get();
  FFiles.push_back(std::move(output));
  return FFiles.back().get();
}

void TSession::DropFile(TOutput* output) {
  output->Data.Abandon();
  if (FActive == output)
    FActive = nullptr;
  if (FPending == output)
    FPending = nullptr;
  if (FTextFirst == output)
    FTextFirst = nullptr;
  std::erase_if(FFiles, [&](const auto& file) { return file.get() == output; });
}

void TSession::ClosePending() {
  if (FPending && FPending->Total == 0)
    CloseFile(FPending);
  FPending = nullptr;
}

void TSession::CloseFile(TOutput* output) {
  if (FPending == output)
    FPending = nullptr;
  if (output->Discard) {
    // Written by a run before: nothing of it is told or kept.
    output->Data.Abandon();
    if (output->Far)
      output->Far->Abandon();
    if (FTextFirst == output)
      FTextFirst = nullptr;
    if (FActive == output)
      FActive = nullptr;
    std::erase_if(FFiles, [&](const auto& file) { return file.get() == output; });
    return;
  }
  const bool fresh = FJob.NameClash != TNameClash::Refuse && !FJob.DestIsStandard;
  // Its notices name it as it is put in place, when that is now.
  if (fresh && !(FHold && !FFinishing))
    FConcluding = output;
  if (!output->Concluded) {
    output->Concluded = true;
    uint64_t missing = 0;
    std::string parts;
    if (!output->Key.empty()) {
      ConcludeYEnc(*output);
    } else if (output->Total > 0) {
      // Posts kept aside for it go on in their order, over the gaps.
      while (output->Next <= output->Total) {
        const uint32_t next = output->Next;
        TakeSpills(*output);
        if (output->Next == next)
          ++output->Next;
      }
      parts = output->Parts.Missing(output->Total, missing);
    }
    const std::string total = std::to_string(output->Total);
    if (!output->Key.empty())
      ; // told by ConcludeYEnc
    else if (missing > 0)
      FileNotice(*output, missing == 1 ? ": Part " + parts + " of " + total + " is missing."
                                       : ": Parts " + parts + " of " + total + " are missing.");
    else if (!output->Ended)
      Notice(output->Source, ": No end line.");
    if (output->Damage)
      Notice(output->DamageSource,
             std::string(": The text is damaged (") + output->Damage + ").");
  }
  FConcluding = nullptr;
  // Several texts for one destination: put in place only once all were
  // seen to make one file.
  if (FHold && !FFinishing)
    return;
  PlaceFile(*output);
  for (const TOutput::TTold& told : output->Told)
    Notice(told.OfFile ? output->Path : told.Path, told.Text);
  output->Told.clear();
  if (FTextFirst == output)
    FTextFirst = nullptr;
  if (FActive == output)
    FActive = nullptr;
  std::erase_if(FFiles, [&](const auto& file) { return file.get() == output; });
}

void TSession::PlaceFile(TOutput& output) {
  const bool fresh = FJob.NameClash != TNameClash::Refuse && !FJob.DestIsStandard;
  try {
    uint64_t bytes = 0;
    if (FEvents.Written) {
      // Its size: what a file holds, parts placed by offsets too; standard
      // output takes its bytes in their order.
      if (!FJob.DestIsStandard)
        output.Data.Park();
      bytes = FJob.DestIsStandard ? output.Data.Position()
                                  : output.Data.Size().value_or(output.Data.Position());
    }
    std::string placed = output.Path;
    if (!fresh) {
      output.Data.CloseFile();
    } else if (FJob.NameClash == TNameClash::Keep) {
      placed = output.Data.PlaceFile(
          [&](unsigned attempt) { return attempt == 0 ? output.Path : std::string(); });
    } else {
      // The name itself unless the run put a file there, then the first
      // free numbered one; a name's numbers are tried once in a run.
      const std::string asked = output.Path;
      uint32_t& next = FNumbers.Number(asked);
      placed = output.Data.PlaceFile([&](unsigned) -> std::string {
        if (next == UINT32_MAX)
          return {};
        const uint32_t n = next++;
        return n == 0 ? asked : NameRules::Numbered(asked, n);
      });
      if (placed.empty())
        throw EInOutError(IoCode::FileExists, asked);
    }
    if (placed.empty()) {
      // Under Keep: a file took the name during the run.
      Keep(output.Path);
      return;
    }
    output.Path = placed;
    if (FOutcome.Files++ == 0) {
      FOutcome.FirstPath = output.Path;
      FOutcome.FirstBase64 = output.Base64;
    }
    if (FEvents.Written)
      FEvents.Written(output.Path, bytes);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TSession::ConcludeYEnc(TOutput& output) {
  // Parts that lay far ahead go in place now, as far as the file may grow
  // for the bytes it got; the gaps of parts that never came are zeros, and
  // the file has its size: repair tools work on it so.
  uint64_t missing = 0;
  std::string parts;
  if (output.Total > 0)
    parts = output.Parts.Missing(output.Total, missing);
  uint64_t lacking = output.Size - std::min(output.Size, output.Bytes.Count());
  const uint64_t bound = std::max(output.Bound(), output.Extent);
  try {
    std::sort(output.FarParts.begin(), output.FarParts.end(),
              [](const auto& a, const auto& b) { return a.Position < b.Position; });
    std::vector<uint8_t> block(64 * 1024);
    for (const TOutput::TFarPart& part : output.FarParts) {
      if (part.Position + part.Bytes > bound)
        continue;
      TChannelOutput::PlaceAt(output.Data, part.Position, FJob.DestIsStandard);
      output.Far->SeekTo(part.At);
      for (uint64_t left = part.Bytes; left > 0;) {
        const size_t got = output.Far->ReadBlock(
            block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), left)));
        if (got == 0)
          break;
        output.Data.WriteBlock(block.data(), got);
        left -= got;
      }
      output.Extent = std::max(output.Extent, part.Position + part.Bytes);
    }
    // No zeros up to a size the bytes that came cannot stand for.
    const uint64_t size = output.Size <= bound ? output.Size : output.Extent;
    if (output.Extent < size) {
      TChannelOutput::PlaceAt(output.Data, size - 1, FJob.DestIsStandard);
      const uint8_t zero = 0;
      output.Data.WriteBlock(&zero, 1);
      output.Extent = size;
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
  if (output.Far)
    output.Far->Abandon();
  if (output.Size > bound) {
    // Too little of it came to give it its size: what came is kept.
    FileNotice(output, ": Too little of it came to give it its " + std::to_string(output.Size) +
                            " bytes; it has " + std::to_string(output.Extent) + ".");
    lacking = 0;
    missing = 0;
  }
  const std::string zeros = "; zeros stand in their place.";
  if (missing > 0)
    FileNotice(output, (missing == 1 ? ": Part " + parts + " of " + std::to_string(output.Total) +
                                            " is missing"
                                      : ": Parts " + parts + " of " +
                                            std::to_string(output.Total) + " are missing") +
                            zeros);
  else if (lacking > 0)
    FileNotice(output, ": " + std::to_string(lacking) + " of its " + std::to_string(output.Size) +
                            " bytes are missing" + zeros);
  if (!output.CutSource.empty())
    Notice(output.CutSource, ": No end line.");
  if (!output.Damage && !output.CrcUnsure && output.FileCrc && output.CrcPieces.empty() &&
      output.CrcUpTo == output.Size && output.Crc != *output.FileCrc) {
    output.Damage = "its CRC-32 does not match";
    output.DamageSource = output.Source;
  }
}

void TSession::FinishFiles() {
  FPending = nullptr;
  FFinishing = true;
  // Every file still open lacks something: each says what, oldest first.
  while (!FFiles.empty())
    CloseFile(FFiles.front().get());
  // Later posts whose first one, with the file's name, never came.
  for (TSpill& spill : FSpills) {
    spill.Data->Abandon();
    Notice(spill.Source, ": Part " + std::to_string(spill.Tag.Number) + " of " +
                             std::to_string(spill.Tag.Total) +
                             " came without the first part, which names the file; not written.");
    FFailed = true;
  }
  FSpills.clear();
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

namespace {

} // namespace

TFirstFile FirstFileOfText(std::string_view head, bool wholeText) {
  if (!wholeText) {
    // The last line may go on past the head.
    const size_t end = head.find_last_of("\r\n");
    head = end == std::string_view::npos ? std::string_view() : head.substr(0, end + 1);
  }
  TStringInput input(head);
  TScanner scanner(input);
  while (auto start = scanner.Next()) {
    const bool plain = start->Kind == TBlockKind::PlainBase64;
    if (start->Kind != TBlockKind::Continuation && !plain)
      return {TFirstFile::TKind::Named, BlockFileName(*start)};
    // A later post of a file named elsewhere is read past, as a run reads
    // it; Base64 alone is that only when its whole body is.
    TNullOutput nothing;
    std::unique_ptr<TBodyDecoder> decoder;
    if (plain)
      decoder = MakeBodyDecoder(*start);
    else
      decoder = std::make_unique<TUUBody>(TUUBody::TAlphabet::Undecided, start->FirstData);
    TBodyResult result = decoder->Decode(input, nothing);
    if (plain && !result.NotPlain)
      return {TFirstFile::TKind::PlainBase64, {}};
    if (result.Next)
      scanner.Push(std::move(*result.Next));
  }
  return {};
}
