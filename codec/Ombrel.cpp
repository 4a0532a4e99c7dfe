#include "Ombrel.h"

#include "DisplayText.h"
#include "Kernels.h"
#include "LineCodec.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
// The characters of a UU line that the decoder uses at most.
constexpr size_t MaxUULineUsed = 85;
constexpr const char* SourceChanged = "Source changed while it was read";
// What the begin line says where the system keeps no permissions.
constexpr unsigned DefaultPermissions = 0644;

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

// Counts lines written, calling the progress event for each count it asks
// to hear of.
void TOmbrel::ReportLines(TProgress& progress, int64_t lines) {
  constexpr int64_t Reportable = std::numeric_limits<int32_t>::max();
  const int64_t last = progress.Lines + lines;
  while (FOnProgress && progress.Next <= last) {
    progress.Lines = progress.Next;
    const int64_t next = FOnProgress(
        this, ProgressMax, static_cast<int32_t>(std::min(progress.Lines, Reportable)));
    // Past the reportable count the position stands still: once is enough.
    progress.Next = progress.Lines >= Reportable ? std::numeric_limits<int64_t>::max()
                                                 : std::max(next, progress.Lines + 1);
  }
  progress.Lines = last;
}

void TOmbrel::ShowNotice(const char* text) {
  FNoticeShown = true;
  if (FOnNotice)
    FOnNotice(DisplayText::ForDisplay(FSourceName) + text);
}

void TOmbrel::Encode() {
  TRunGuard guard(*this);
  TProgress progress;

  // A CR, LF or Ctrl-Z would end the begin line early: the file would
  // decode under another name, and the rest of the name as garbage.
  const std::string name = BeginLineName(FSourceName);
  if (name.find_first_of(Format::LineStops) != std::string::npos)
    throw Exception("The file name holds a line break or Ctrl-Z, which a "
                    "begin line cannot carry",
                    FSourceName);

  FData.SetPath(FSourceName);
  FText.SetPath(FDestName);
  FData.OpenRead();
  // A regular file's size at open is what the text must carry; one that
  // reports 0 (those under /proc) is read to its end.
  const FileApi::TFileStamp opened = FData.Stamp();
  const uint64_t expected = opened.Regular ? static_cast<uint64_t>(opened.Size) : 0;
  uint64_t read = 0;
  FText.OpenWrite();

  // The permissions travel in the mode field, so a script stays executable
  // and a private file private.
  FText.WriteLine(BeginLine(
      FBase64, FData.Permissions().value_or(DefaultPermissions), name));
  if (FBase64)
    FillBase64Table();
  else
    FillUUTable();
  ReportLines(progress, 1);

  // Full lines go through the line kernel, which writes the same
  // characters as TableChar over the alphabet just loaded.
  const auto alphabet =
      FBase64 ? Kernels::TAlphabet::Base64 : Kernels::TAlphabet::UU;
  const auto encodeFullLines = Kernels::Active().EncodeFullLines;
  constexpr size_t BlockLines = 16384;
  constexpr size_t BatchLines =
      TTextChannel::BufferSize / Format::MaxEncodedLine;
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(
      BlockLines * Format::LineBytes + Kernels::InputSlack);

  for (;;) {
    const size_t got = FData.ReadBlock(block.get(), BlockLines * Format::LineBytes);
    read += got;
    if (expected > 0 && (read > expected ||
                         (got < BlockLines * Format::LineBytes && read != expected)))
      throw Exception(SourceChanged, FSourceName);
    const size_t fullLines = got / Format::LineBytes;
    for (size_t done = 0; done < fullLines;) {
      const size_t batch = std::min(BatchLines, fullLines - done);
      char* out = FText.Reserve(batch * Format::MaxEncodedLine);
      FText.Commit(encodeFullLines(alphabet, block.get() + done * Format::LineBytes,
                                   batch, out));
      done += batch;
      ReportLines(progress, static_cast<int64_t>(batch));
    }
    if (const size_t rest = got % Format::LineBytes) {
      char text[Format::MaxUULineText];
      const size_t len = LineCodec::EncodeLine(
          FTable, FBase64, block.get() + fullLines * Format::LineBytes, rest, text);
      FText.WriteLine(std::string_view(text, len));
      ReportLines(progress, 1);
    }
    if (got < BlockLines * Format::LineBytes)
      break; // the source has no more bytes
  }

  if (!FBase64) {
    FText.WriteLine(std::string_view(&FTable[0], 1));
    ReportLines(progress, 1);
  }
  FText.WriteLine("end");
  ReportLines(progress, 1);

  // The source first: the text is put in place only once nothing can fail.
  FData.CloseFile();
  FText.CloseFile();
}

TDecodeResult TOmbrel::Decode() {
  TRunGuard guard(*this);
  FNoticeShown = false;
  FText.SetPath(FSourceName);
  FText.OpenRead();

  const FileApi::TFileStamp opened = FText.Stamp();
  const auto begin = NextBeginLine(true);
  if (!begin) {
    FText.CloseFile();
    ShowNotice(": No begin marker found.");
    return TDecodeResult::NoBeginLine;
  }
  DecodeBlock(*begin);
  // The decode stops at the end line, short of the text's end: a text
  // changed meanwhile shows in its size or time.
  if (FText.Stamp() != opened)
    throw Exception(SourceChanged, FSourceName);
  // The text first: the output is put in place only once nothing can fail.
  FText.CloseFile();
  FData.CloseFile();
  return FNoticeShown ? TDecodeResult::DoneWithNotice : TDecodeResult::Done;
}

std::optional<LineCodec::TBeginLine> TOmbrel::NextBeginLine(bool textStart) {
  // Lines before the begin line (mail headers, remarks, a sentence that
  // says "begin") are read and dropped.
  for (; !FText.AtEnd(); textStart = false) {
    std::string_view line = FText.ReadLineView();
    if (textStart && line.starts_with(Utf8Bom))
      line.remove_prefix(Utf8Bom.size());
    // A long line is looked at piece by piece, and only while it may still
    // be a begin line: a line of any length costs no more memory.
    LineCodec::TBeginLineParser parser;
    parser.Feed(line);
    while (FText.LineGoesOn() && !parser.Rejected())
      parser.Feed(FText.ReadPiece());
    if (auto begin = parser.Finish())
      return begin;
  }
  return std::nullopt;
}

void TOmbrel::DecodeBlock(const LineCodec::TBeginLine& begin) {
  FBase64 = begin.Base64;

  auto check = FileApi::TOpenCheck::None;
  if (FDestName.empty()) {
    if (begin.NameTooLong)
      throw Exception("The file name in the begin line is longer than " +
                          std::to_string(LineCodec::MaxName) + " bytes",
                      FSourceName);
    // Outside text chose this name: keep only a file name, so that it
    // cannot reach out of the current folder.
    const std::string name = BeginLineName(begin.Name);
    if (name.empty() || name == "." || name == ".." ||
        name.find('\0') != std::string::npos)
      throw Exception("No usable file name in the begin line", FSourceName);
    FDestName = name;
    check = FileApi::TOpenCheck::RegularNoFollow;
  }

  FData.SetPath(FDestName);
  try {
    FData.OpenWrite(check, begin.Permissions);
  } catch (const EInOutError& e) {
    if (e.ErrorCode() != IoCode::RefusedNotRegular)
      throw;
    throw Exception("Not a regular file; a name from a begin line is only "
                    "written as a new or regular file",
                    FDestName);
  }

  if (FBase64)
    DecodeBase64();
  else
    DecodeUU();
}

// Decodes the plain lines that stand next in the text buffer, as many as
// there are; returns whether it took any.
bool TOmbrel::DecodeRuns(TRunKernel run) {
  constexpr size_t Room = 64 * 1024;
  bool any = false;
  for (;;) {
    const std::string_view text = FText.Buffered();
    if (text.empty())
      return any;
    size_t written = 0;
    const size_t used = run(text.data(), text.size(), FData.Reserve(Room),
                            Room, written);
    FData.Commit(written);
    FText.Consume(used);
    if (used == 0)
      return any;
    any = true;
  }
}

// The end line, of a line whose start was read: the rest of a longer line
// must be spaces and tabs too.
bool TOmbrel::IsEndLine(std::string_view start) {
  return LineCodec::IsEndLine(start) &&
         (!FText.LineGoesOn() || FText.SkipRestOfLine());
}

void TOmbrel::DecodeUU() {
  const auto run = Kernels::Active().DecodeUURun;
  for (;;) {
    if (DecodeRuns(run) && FText.AtEnd()) {
      ShowNotice(": No end line.");
      return;
    }
    // A data line needs at most its first 85 characters (a count of 63
    // and its 21 groups): of a longer line only those are kept.
    std::string_view line = FText.ReadLineView();
    char head[MaxUULineUsed];
    if (FText.LineGoesOn() && line.size() < MaxUULineUsed) {
      size_t held = line.copy(head, MaxUULineUsed);
      while (held < MaxUULineUsed && FText.LineGoesOn())
        held += FText.ReadPiece().copy(head + held, MaxUULineUsed - held);
      line = std::string_view(head, held);
    }
    if (!line.empty() && UUDecodeChar(line[0]) == 0) {
      // The zero-count line: the data ends, and "end" must follow. Empty
      // lines before it are a CR LF that a transport made CR CR LF.
      std::string_view next = FText.ReadLineView();
      while (next.empty() && !FText.AtEnd())
        next = FText.ReadLineView();
      if (!IsEndLine(next))
        ShowNotice(": No end line.");
      return;
    }
    // A bare "end" where a data line should be: the zero-count line was
    // lost (a transport stripped the lone space some encoders write).
    if (IsEndLine(line))
      return;
    // A line of zero bytes written with spaces loses them in mail and
    // arrives as its count character alone ("M" for 45 zero bytes): a
    // count from 1 to 45 makes even a line of one or two characters data.
    const bool strippedZeros = !line.empty() && line[0] >= '!' && line[0] <= 'M';
    if (line.size() > 2 || strippedZeros) {
      uint8_t* out = FData.Reserve(63 + Kernels::OutputSlack);
      FData.Commit(LineCodec::DecodeUULine(line, out));
    }
    if (FText.AtEnd()) {
      // The text ran out inside the body: it was cut short.
      ShowNotice(": No end line.");
      return;
    }
  }
}

void TOmbrel::DecodeBase64() {
  LineCodec::TBase64DecodeTable table;
  BuildBase64DecodeTable(table);
  std::vector<uint8_t> longLine;
  const auto run = Kernels::Active().DecodeBase64Run;
  for (;;) {
    // The data must end by an "=" of the text, an end line or a "===="
    // line; a body that just stops was cut short.
    if (DecodeRuns(run) && FText.AtEnd()) {
      ShowNotice(": No end line.");
      return;
    }
    const std::string_view line = FText.ReadLineView();
    auto result = LineCodec::TBase64Line::Continue;
    if (FText.LineGoesOn()) {
      result = DecodeLongBase64Line(line, table);
    } else {
      const size_t room = line.size() + Kernels::OutputSlack;
      const bool inBuffer = room <= TByteChannel::BufferSize;
      if (!inBuffer)
        longLine.resize(room);
      uint8_t* out = inBuffer ? FData.Reserve(room) : longLine.data();
      size_t written = 0;
      if (!LineCodec::DecodeBase64PlainLine(line, out, written))
        result = LineCodec::DecodeBase64Line(line, table, out, written);
      if (inBuffer)
        FData.Commit(written);
      else
        FData.WriteBlock(out, written);
    }
    if (result == LineCodec::TBase64Line::CutAfterLine ||
        (result == LineCodec::TBase64Line::Continue && FText.AtEnd())) {
      ShowNotice(": No end line.");
      return;
    }
    if (result != LineCodec::TBase64Line::Continue)
      return;
  }
}

// A line longer than a piece, whose start was just read: decoded group by
// group as its pieces come.
LineCodec::TBase64Line TOmbrel::DecodeLongBase64Line(
    std::string_view start, const LineCodec::TBase64DecodeTable& table) {
  constexpr size_t Chunk = TByteChannel::BufferSize / 2;
  constexpr size_t Slack = LineCodec::TBase64LineDecoder::FeedSlack + Kernels::OutputSlack;
  LineCodec::TBase64LineDecoder decoder(table);
  const auto feed = [&](std::string_view piece) {
    while (!piece.empty() && !decoder.Done()) {
      const std::string_view chunk = piece.substr(0, Chunk);
      FData.Commit(decoder.Feed(chunk, FData.Reserve(chunk.size() + Slack)));
      piece.remove_prefix(chunk.size());
    }
  };
  feed(start);
  while (FText.LineGoesOn() && !decoder.Done())
    feed(FText.ReadPiece());
  size_t written = 0;
  const auto result = decoder.Finish(FData.Reserve(Slack), written);
  FData.Commit(written);
  return result;
}

