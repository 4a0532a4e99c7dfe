#include "worker/Ombrel.h"

#include "worker/DisplayText.h"
#include "codec/Kernels.h"
#include "codec/LineCodec.h"
#include "files/NameRules.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Editors on Windows put a byte-order mark at the start of a UTF-8 text.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
// What the begin line says where the system keeps no permissions.
constexpr unsigned DefaultPermissions = 0644;
// The characters of a UU line that the decoder uses at most.
constexpr size_t MaxUULineUsed = 85;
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

void TOmbrel::StartProgress(uint64_t whole) {
  FProgress = {};
  FProgress.Whole = whole;
  // Max must fit a 32-bit signed integer.
  constexpr uint64_t Limit = std::numeric_limits<int32_t>::max();
  FProgress.Divisor = std::max<uint64_t>(1, (whole + Limit - 1) / Limit);
  if (!FOnProgress)
    FProgress.Next = std::numeric_limits<uint64_t>::max();
}

void TOmbrel::ReportNow(uint64_t done) {
  if (!FOnProgress) {
    FProgress.Next = std::numeric_limits<uint64_t>::max();
    return;
  }
  constexpr uint64_t Limit = std::numeric_limits<int32_t>::max();
  const auto max = static_cast<int32_t>(FProgress.Whole / FProgress.Divisor);
  uint64_t scaled = std::min(done / FProgress.Divisor, Limit);
  if (FProgress.Whole > 0)
    scaled = std::min<uint64_t>(scaled, static_cast<uint64_t>(max));
  const auto position = std::max(static_cast<int32_t>(scaled), FProgress.Last);
  if (position == FProgress.Last && FProgress.Whole > 0 && position == max) {
    FProgress.Next = std::numeric_limits<uint64_t>::max(); // nothing left to tell
    return;
  }
  FProgress.Last = position;
  const int64_t next =
      std::max<int64_t>(FOnProgress(this, max, position), int64_t{position} + 1);
  FProgress.Next = static_cast<uint64_t>(next) > Limit
                       ? std::numeric_limits<uint64_t>::max()
                       : static_cast<uint64_t>(next) * FProgress.Divisor;
}

void TOmbrel::FinishProgress(uint64_t done) {
  if (!FOnProgress)
    return;
  const uint64_t target =
      FProgress.Whole > 0 ? FProgress.Whole : done; // Max, or the part done
  if (target / FProgress.Divisor > static_cast<uint64_t>(FProgress.Last))
    ReportNow(target);
}

void TOmbrel::ShowNotice(const char* text) {
  FNoticeShown = true;
  if (FOnNotice)
    FOnNotice(DisplayText::ForDisplay(FSourceName) + text);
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
  else
    FText.OpenWrite(ends);

  const uint64_t size = FData.Size().value_or(0);
  // Another program writing the source in place, at the same size, shows
  // only in its times: looked at before the first read and after the last.
  const FileApi::TFileStamp stamp = FData.Stamp();
  uint64_t read = 0;
  StartProgress(size > 0 ? Format::EncodedLineCount(size, FBase64) : 0);
  FLines = 0;
  const auto wrote = [this](uint64_t lines) {
    FLines += lines;
    Report(FLines);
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
  constexpr size_t BlockLines = 16384;
  // A batch is one step of progress.
  constexpr size_t BatchLines = 1024;
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(
      BlockLines * Format::LineBytes + Kernels::InputSlack);
  // The kernel ends its lines with CR LF; LF alone means moving each line
  // back over the CRs before it.
  const size_t lineChars = Format::MaxEncodedLine - (FBase64 ? 1 : 0);

  for (;;) {
    const size_t got = FData.ReadBlock(block.get(), BlockLines * Format::LineBytes);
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
      size_t used = encodeFullLines(alphabet, block.get() + done * Format::LineBytes,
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
          FTable, FBase64, block.get() + fullLines * Format::LineBytes, rest, text);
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
  FinishProgress(FLines);

  // The source first: the text is put in place only once nothing can fail.
  FData.CloseFile();
  FText.CloseFile();
}

TDecodeResult TOmbrel::Decode() {
  TRunGuard guard(*this);
  FText.SetPath(FSourceName);
  FText.OpenRead();
  StartText();
  const bool found = DecodeNext();
  EndText();
  if (!found)
    return TDecodeResult::NoBeginLine;
  return FNoticeShown ? TDecodeResult::DoneWithNotice : TDecodeResult::Done;
}

std::string TOmbrel::UsableBeginName(const std::string& beginName) {
  std::string name = BeginLineName(NameRules::FromBeginLine(beginName));
  if (!NameRules::IsUsableBeginLineName(name))
    name.clear();
  return name;
}

std::optional<LineCodec::TBeginLine> TOmbrel::FirstBeginLine(std::string_view head,
                                                             bool wholeText) {
  const auto findStop = Kernels::Active().FindLineStop;
  if (head.starts_with(Utf8Bom))
    head.remove_prefix(Utf8Bom.size());
  while (!head.empty()) {
    const size_t stop = findStop(head.data(), head.size());
    if (stop == head.size() && !wholeText)
      break; // the line may go on past the head
    if (auto begin = LineCodec::ParseBeginLine(head.substr(0, stop)))
      return begin;
    if (stop >= head.size() || head[stop] == '\x1a')
      break; // Ctrl-Z ends the text
    // CR LF is one line end; a CR or an LF alone is one too.
    const size_t next = head[stop] == '\r' && stop + 1 < head.size() &&
                                head[stop + 1] == '\n'
                            ? stop + 2
                            : stop + 1;
    head.remove_prefix(next);
  }
  return std::nullopt;
}

void TOmbrel::StartText() {
  FBlocks = 0;
  FNoticeShown = false;
  FDestFromBeginLine = FDestName.empty() && !FDestIsStandard;
  StartProgress(FText.Size().value_or(0));
  FTextStamp = FText.Stamp();
}

bool TOmbrel::DecodeNext() {
  const auto begin = NextBeginLine(FText.Taken() == 0);
  if (!begin) {
    if (FBlocks == 0)
      ShowNotice(": No begin marker found.");
    return false;
  }
  ++FBlocks;
  try {
    DecodeBlock(*begin);
  } catch (const EInOutError& e) {
    FData.Abandon();
    if (e.Path() == FText.Path())
      FText.Abandon(); // the text itself failed: nothing to go on with
    throw;
  } catch (const Exception&) {
    FData.Abandon(); // a name refused: the text goes on
    throw;
  } catch (...) {
    FData.Abandon();
    FText.Abandon();
    throw;
  }
  return true;
}

int TOmbrel::CountBeginLines() {
  int count = 0;
  while (NextBeginLine(false))
    ++count;
  return count;
}

void TOmbrel::EndText() {
  FinishProgress(FText.Taken());
  FText.CloseFile();
}

std::optional<LineCodec::TBeginLine> TOmbrel::NextBeginLine(bool textStart) {
  // Lines before the begin line (mail headers, remarks, a sentence that
  // says "begin") are read and dropped.
  for (; !FText.AtEnd(); textStart = false) {
    // Empty lines are never begin lines: a run of line ends goes at once.
    if (FText.SkipLineEnds() > 0) {
      textStart = false;
      if (FText.AtEnd())
        break;
    }
    std::string_view line = FText.ReadLineView();
    Report(FText.Taken());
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
  if (FDestFromBeginLine) {
    if (begin.NameTooLong)
      throw Exception("The file name in the begin line is longer than " +
                          std::to_string(LineCodec::MaxName) + " bytes",
                      FSourceName);
    // Outside text chose this name: keep only a file name, so that it
    // cannot reach out of the destination folder.
    const std::string name = UsableBeginName(begin.Name);
    if (name.empty())
      throw Exception("No usable file name in the begin line", FSourceName);
    FDestName = FDestFolder.empty() || FDestFolder.ends_with('/')
                    ? FDestFolder + name
                    : FDestFolder + '/' + name;
    check = FileApi::TOpenCheck::RegularNoFollow;
    if (FOnDestination)
      FOnDestination(FDestName);
  }

  FData.SetPath(FDestName);
  if (FDestIsStandard) {
    FData.OpenWriteStandard();
  } else {
    try {
      FData.OpenWrite(check, begin.Permissions);
    } catch (const EInOutError& e) {
      if (e.ErrorCode() != IoCode::RefusedNotRegular)
        throw;
      throw Exception("Not a regular file; a name from a begin line is only "
                      "written as a new or regular file",
                      FDestName);
    }
    if (FDestFromBeginLine && FOnDestinationOpen)
      FOnDestinationOpen(FDestName);
  }

  if (FBase64)
    DecodeBase64();
  else
    DecodeUU();
  // The decode stops at the end line, short of the text's end: a text
  // changed meanwhile shows in its size or time.
  if (FTextStamp.Regular && FText.Stamp() != FTextStamp)
    throw Exception(SourceChanged, FSourceName);
  FData.CloseFile();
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
    Report(FText.Taken());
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
