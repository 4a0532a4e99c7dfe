#pragma once

// Whole-line kernels of the codec. The worker moves lines between its
// channels; these turn one line (or a run of full lines) into the other form.

#include "codec/Format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LineCodec {

/// What a begin line says.
struct TBeginLine {
  bool Base64 = false;
  /// The mode's last three octal digits: permissions for a file the decode
  /// creates (never setuid, setgid or sticky).
  unsigned Permissions = 0;
  /// Everything after the one space that follows the mode, spaces
  /// included; empty when the line ends with the mode. At most MaxName
  /// bytes are kept.
  std::string Name;
  /// The name was longer than MaxName bytes: Name holds its start only.
  bool NameTooLong = false;
};

/// The longest begin-line name kept.
inline constexpr size_t MaxName = 4096;

/// ParseBeginLine over a line that comes in pieces: Feed each piece, then
/// Finish. Memory stays bounded however long the line: a line that cannot
/// be a begin line is known at once (Rejected), and a name is kept up to
/// MaxName bytes.
class TBeginLineParser {
public:
  void Feed(std::string_view piece);
  bool Rejected() const noexcept { return FState == TState::Rejected; }
  /// At the name: a begin line, whatever follows.
  bool Named() const noexcept { return FState == TState::Name; }
  std::optional<TBeginLine> Finish();

private:
  enum class TState { Keyword, Spaces, Mode, Name, Rejected };
  TState FState = TState::Keyword;
  size_t FMatched = 0; ///< characters of the keyword matched so far
  TBeginLine FBegin;
};

/// Takes a begin line apart: "begin" (UU) or "begin-base64" (Base64) at the
/// start of the line, one or more spaces, a mode of octal digits, then the
/// line's end or one space and the name. Any other line is no begin line:
/// "begin the download", "> begin 644 x", "begin" alone.
std::optional<TBeginLine> ParseBeginLine(std::string_view line);

/// The end line: "end", alone or with spaces and tabs after it (a mail
/// transport may pad a line).
bool IsEndLine(std::string_view line);

/// Encodes one line of 1 to 45 bytes without its line end: in UU with the
/// count character and no padding, in Base64 with "=" padding. Returns the
/// characters written (at most Format::MaxUULineText).
size_t EncodeLine(const std::array<char, 64>& alphabet, bool base64,
                  const uint8_t* data, size_t size, char* out);

/// Decodes a UU data line (its first character is the count, 1 to 63).
/// A character the count needs beyond the line's end counts as 0. Writes
/// count bytes (at most 63, plus Kernels::OutputSlack of scratch) and
/// returns the count.
size_t DecodeUULine(std::string_view line, uint8_t* out);

/// DecodeUULine for xxencode: the count and the groups in its alphabet
/// (every character of the line is one of it).
size_t DecodeXXLine(std::string_view line, uint8_t* out);

/// What a Base64 line leaves the body decoder to do.
enum class TBase64Line {
  Continue,      ///< go on with the next line, unless the text has ended
  StopAfterLine, ///< a padded group ended the data on this line
  /// The line's end cut its last group: the bytes its characters complete
  /// are written and the data ends, but nothing in the text ended it (a
  /// text cut short inside a line looks just so).
  CutAfterLine,
  EndNow,  ///< an "=" (or LF) where data should start: the body ends
  EndLine, ///< the end line or a "====" line: the body ends, nothing written
};

/// The reverse table of the Base64 body decoder: Format::Base64DecodeTable.
using TBase64DecodeTable = Format::TBase64DecodeTable;

/// Decodes one Base64 body line by the decoder's rules for stray
/// characters, "=" and short lines. out must hold line.size() bytes; the
/// bytes written are returned in written (they count even when the line
/// ends the body). damaged is set when a character outside the alphabet
/// stood after the line's first data character: dropped between groups
/// (blanks there are not damage), or used inside a group.
TBase64Line DecodeBase64Line(std::string_view line,
                             const TBase64DecodeTable& table, uint8_t* out,
                             size_t& written, bool& damaged);

/// DecodeBase64Line over a line that comes in pieces, group by group: the
/// same bytes and result, with memory bounded by the piece. Feed each
/// piece (out needs piece.size() + FeedSlack bytes), then Finish (out needs
/// FeedSlack bytes). Once Done(), the rest of the line changes nothing.
class TBase64LineDecoder {
public:
  static constexpr size_t FeedSlack = 32;
  explicit TBase64LineDecoder(const TBase64DecodeTable& table) : FTable(table) {}
  size_t Feed(std::string_view piece, uint8_t* out);
  TBase64Line Finish(uint8_t* out, size_t& written);
  bool Done() const noexcept { return FPhase == TPhase::Done; }
  /// As DecodeBase64Line's damaged.
  bool Damaged() const noexcept { return FDamaged; }

private:
  enum class TPhase { Start, Skip, Groups, Done };
  size_t Run(bool final, uint8_t* out);
  unsigned Value(uint64_t k) const noexcept {
    const unsigned char c = static_cast<unsigned char>(FWindow[k - FBase]);
    return c >= 43 && c <= 122 ? FTable[c - 43] : 127u;
  }

  const TBase64DecodeTable& FTable;
  TPhase FPhase = TPhase::Start;
  TBase64Line FResult = TBase64Line::Continue;
  std::string FWindow; ///< the characters from FBase on
  uint64_t FBase = 0;  ///< the line position of FWindow[0]
  uint64_t FPos = 0;   ///< the next step's position (the i of the rules)
  uint64_t FSeen = 0;  ///< characters fed so far
  bool FStop = false, FPadded = false, FDamaged = false;
  /// The line may still be an end line ("end", then spaces and tabs): its
  /// bytes wait in FDeferred until that is decided.
  bool FEndCandidate = true;
  uint8_t FDeferred[8] = {};
  size_t FDeferredCount = 0;
};

/// Fast path for a plain line: only alphabet characters, a whole number of
/// groups, no "=". out needs line.size() + Kernels::OutputSlack bytes.
/// Returns false, having written nothing that counts, for any other line,
/// which must then go to DecodeBase64Line.
bool DecodeBase64PlainLine(std::string_view line, uint8_t* out,
                           size_t& written);

} // namespace LineCodec
