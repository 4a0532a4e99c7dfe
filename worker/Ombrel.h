#pragma once

#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "codec/Format.h"
#include "codec/LineCodec.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TOmbrel;

/// Progress of a run: Max is the run's whole and Position the part done.
/// Encode counts lines: the whole is the lines the source's size gives
/// (begin line, body lines, zero-count line, end line), the part done the
/// lines written. Decode counts the bytes of the text: its size, and the
/// bytes read. Both are divided by the same whole number when the whole
/// would not fit 31 bits. Max is 0 when the size is unknown (standard
/// input, a file that reports 0); otherwise positions never pass Max and
/// the last call has Position = Max. Positions never go back.
///
/// The handler returns the next position it wants to hear of: Position + 1
/// to hear of every step, something larger to skip steps that would change
/// nothing it shows (a bar that is already full), so that a display costs
/// next to nothing on a long run.
using TWorkerProgressEvent =
    std::function<int32_t(TOmbrel* Sender, int32_t Max, int32_t Position)>;

/// The platform's notice box: shows a problem of an encoded text (the source
/// path followed by a fixed text) and returns when the user has seen it.
using TNoticeEvent = std::function<void(const std::string& Text)>;

/// What Decode found.
enum class TDecodeResult {
  NoBeginLine,    ///< the "No begin marker found." notice; no file written
  Done,           ///< the file is written
  DoneWithNotice, ///< the file is written, and a notice told of a fault of
                  ///< the text (it had no proper end)
};

/// The codec worker: encodes a file into framed UU or Base64 text and decodes
/// such text back. The owner writes the fields, then calls one operation.
/// Failures leave an operation as exceptions (EInOutError for the files);
/// either way no file stays held when the operation has ended.
class TOmbrel {
public:
  TTextChannel FText;  ///< the encoded side
  TByteChannel FData;  ///< the raw side
  std::array<char, 64> FTable{}; ///< output alphabet of the last Encode
  std::string FSourceName;
  std::string FDestName;
  bool FBase64 = false; ///< false UU, true Base64
  TWorkerProgressEvent FOnProgress;
  TNoticeEvent FOnNotice;

  // For the command line; a new worker has them off.
  /// Encode: the name for the begin line instead of the source's own.
  std::string FBeginName;
  /// Encode: LF line ends, and in Base64 "====" as the last line instead of
  /// "end", the framing Unix decoders expect.
  bool FUnix = false;
  /// Encode reads standard input, FSourceName only naming it in messages.
  bool FSourceIsStandard = false;
  /// Encode and Decode write standard output, FDestName only naming it in
  /// messages.
  bool FDestIsStandard = false;
  /// Decode to the begin line's name: the folder for it (empty: the
  /// current folder).
  std::string FDestFolder;
  /// Decode to the begin line's name: called with the path just before the
  /// file is created; may raise to refuse it.
  std::function<void(const std::string& Path)> FOnDestination;
  /// Decode to the begin line's name: called once that file is open (and
  /// so created or cut).
  std::function<void(const std::string& Path)> FOnDestinationOpen;

  /// Encodes FSourceName into FDestName, UU or Base64 by FBase64.
  void Encode();
  /// Decodes the framed text FSourceName into FDestName, or, when that is
  /// empty, into the file named by the begin line (in the current folder;
  /// FDestName then holds that name). A file it creates gets the begin
  /// line's permissions.
  TDecodeResult Decode();

  /// Decode in steps, for a caller that takes every block of a text: open
  /// FText for reading on the text (named FSourceName), call StartText,
  /// DecodeNext until it returns false, and EndText.
  void StartText();
  /// Finds the next begin line and decodes its block as Decode does; false
  /// at the end of the text (with the "No begin marker found." notice when
  /// the text had no block at all). FText stays open after the block; a
  /// failure that leaves it open leaves the text fit to go on with.
  bool DecodeNext();
  /// Reads the rest of the text, counting the begin lines in it.
  int CountBeginLines();
  /// Reports the run done and closes FText.
  void EndText();
  /// Whether a notice was shown since StartText.
  bool NoticeShown() const noexcept { return FNoticeShown; }

  /// The body decoders: read the body after the begin line up to its end
  /// into FData, and show the "No end line." notice when the text gave no
  /// proper end. Both channels stay open, FText on the line after the body.
  void DecodeUU();
  void DecodeBase64();
  void FillUUTable();
  void FillBase64Table();
  char TableChar(uint8_t value) const noexcept { return FTable[value & 63]; }
  static uint8_t UUDecodeChar(char c) noexcept {
    return static_cast<uint8_t>(Format::UUValue(c));
  }
  /// Format::Base64DecodeTable, into the caller's array.
  static void BuildBase64DecodeTable(Format::TBase64DecodeTable& table) {
    table = Format::Base64DecodeTable;
  }

  /// The name written into a begin line for a source path: the part after
  /// its last "/" or "\".
  static std::string BeginLineName(const std::string& sourcePath);

  /// The file name a decode without a destination writes for a begin
  /// line's name: the part after its last "/" or "\", so that outside text
  /// cannot reach out of the folder, by this system's rules for such names
  /// (NameRules); empty when no usable name is left.
  static std::string UsableBeginName(const std::string& beginName);

  /// The first begin line among the lines of Head, the start of a text, read
  /// as a decode reads them (a UTF-8 byte-order mark at the start skipped).
  /// When Head is only part of the text, its last line, which may go on
  /// past it, is not looked at.
  static std::optional<LineCodec::TBeginLine> FirstBeginLine(std::string_view head,
                                                             bool wholeText);

  /// The begin line the encoder writes: the marker, the permissions as
  /// three octal digits, the name.
  static std::string BeginLine(bool base64, unsigned permissions,
                               const std::string& name);

private:
  /// Reads on to the next begin line; nullopt at the end of the text. At
  /// its start a text may carry a UTF-8 byte-order mark.
  std::optional<LineCodec::TBeginLine> NextBeginLine(bool textStart);
  /// Decodes the block whose begin line was just read: settles the
  /// destination, creates it and decodes the body into it. Both channels
  /// stay open: the output is put in place by closing FData.
  void DecodeBlock(const LineCodec::TBeginLine& begin);
  using TRunKernel = size_t (*)(const char*, size_t, uint8_t*, size_t, size_t&);
  bool DecodeRuns(TRunKernel run);
  /// The run's progress in its own units (lines or bytes).
  struct TProgress {
    uint64_t Whole = 0;   ///< 0: unknown
    uint64_t Divisor = 1; ///< brings Whole into 31 bits
    uint64_t Next = 1;    ///< the count at which the handler hears next
    int32_t Last = 0;     ///< the last position reported
  };
  void StartProgress(uint64_t whole);
  /// Reports done, in the run's units, when the handler asked to hear of it.
  void Report(uint64_t done) {
    if (done >= FProgress.Next)
      ReportNow(done);
  }
  void ReportNow(uint64_t done);
  /// The last call: Position = Max (the part done when the whole is unknown).
  void FinishProgress(uint64_t done);
  bool IsEndLine(std::string_view start);
  LineCodec::TBase64Line DecodeLongBase64Line(std::string_view start,
                                              const LineCodec::TBase64DecodeTable& table);
  void ShowNotice(const char* text);

  TProgress FProgress;
  uint64_t FLines = 0;       ///< Encode: lines written
  int FBlocks = 0;           ///< DecodeNext: blocks found in the text
  bool FDestFromBeginLine = false; ///< since StartText
  bool FNoticeShown = false; ///< since StartText
  FileApi::TFileStamp FTextStamp; ///< the text's size and time at StartText
};
