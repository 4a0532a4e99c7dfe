#pragma once

#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "codec/Format.h"
#include "codec/LineCodec.h"
#include "worker/Progress.h"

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

  // For the window's clipboard; a new worker has them off.
  /// Encode: the text goes here (emptied first) instead of a file,
  /// FDestName only naming it in messages; whole only when Encode returns.
  std::string* FDestText = nullptr;
  /// Decode: this text, which the caller keeps alive, instead of the file
  /// FSourceName, which then only names it in notices.
  const std::string* FSourceText = nullptr;
  /// Decode without FDestName: the folder the text's own name lands in
  /// (empty: the current folder).
  std::string FDestFolder;
  /// Decode without FDestName: never over an existing file; a name taken
  /// becomes the first free NAME-1.EXT (TNameClash::Rename).
  bool FRename = false;

  /// Encodes FSourceName into FDestName, UU or Base64 by FBase64. A run
  /// that its progress event stops leaves as ERunStopped
  /// (worker/Progress.h), the destination as it was.
  void Encode();
  /// Decodes the first file in the text FSourceName into FDestName, or,
  /// when that is empty, into the file named by the text (in FDestFolder;
  /// FDestName then holds that path). A file it creates gets the
  /// begin line's permissions. A decode run (DecodeSession.h) does the
  /// work; its first failure leaves here as an exception, once no file is
  /// held any more.
  TDecodeResult Decode();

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

  /// The file name a decode without a destination writes for a name a
  /// text gives: NameRules::NameFromText, the one rule for such names;
  /// empty when no usable name is left.
  static std::string UsableBeginName(const std::string& beginName);

  /// The begin line the encoder writes: the marker, the permissions as
  /// three octal digits, the name.
  static std::string BeginLine(bool base64, unsigned permissions,
                               const std::string& name);

private:
  TProgressMeter FProgress;
  uint64_t FLines = 0; ///< Encode: lines written
};
