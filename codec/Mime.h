#pragma once

// MIME mail and mailboxes: a message saved from a mail program (.eml), a
// mailbox of them (each after a "From " line), and the messages forwarded
// inside them. A streaming reader finds every attachment at any depth and
// decodes its body as it comes, without holding a whole part: a header
// block keeps only the fields it needs, and those only up to HeaderCap.

#include "codec/Blocks.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mime {

/// The most of a header block's Content fields kept: more is a damaged
/// header.
inline constexpr size_t HeaderCap = 64 * 1024;
/// The deepest nesting of multiparts and forwarded messages read; the
/// parts deeper are read as text and said in a notice.
inline constexpr size_t DepthCap = 64;

/// Text in a character set as UTF-8: UTF-8 and US-ASCII as they are,
/// ISO-8859-1, ISO-8859-15 and Windows-1252 by their tables. Bytes that are
/// not valid in the set named (or any set not known here) are read as
/// Windows-1252 unless they are valid UTF-8.
std::string ToUtf8(std::string_view bytes, std::string_view charset);

/// RFC 2047 encoded words ("=?UTF-8?B?...?=", "=?ISO-8859-1?Q?...?=")
/// decoded to UTF-8 wherever they stand; blanks between two of them go.
std::string DecodeEncodedWords(std::string_view text);

/// A header field's value taken apart: "type/subtype; a=b; c*=..." or
/// "attachment; filename=...".
struct TFieldValue {
  std::string Value; ///< the part before the first ";", lower case, trimmed
  /// The parameters, names in lower case, values as they stand (quotes and
  /// backslash escapes undone), RFC 2231 sections not yet joined.
  std::vector<std::pair<std::string, std::string>> Parameters;
  /// A parameter by name, RFC 2231 sections joined and decoded (name*,
  /// name*0, name*1*...), the extended form first; nullopt when absent.
  std::optional<std::string> Parameter(std::string_view name) const;
};
TFieldValue ParseFieldValue(std::string_view field);

/// The usual extension of a content type ("image/jpeg": ".jpg"), ".bin"
/// when unknown.
std::string ExtensionOf(std::string_view type);

/// What a part's header block says.
struct THeader {
  std::string Type = "text/plain"; ///< lower case
  bool TypeGiven = false;
  std::string Boundary;
  std::string Encoding; ///< lower case; empty when none is given
  bool Attachment = false; ///< Content-Disposition: attachment
  std::optional<std::string> Name; ///< decoded, UTF-8
  std::string Subject; ///< as it stands (for a post's part number)
  bool Damaged = false;
  /// Any Content field at all: a message of plain text has none.
  bool Mime = false;
};

/// A header block from its fields (name, unfolded value).
THeader ParseHeader(const std::vector<std::pair<std::string, std::string>>& fields);

/// Reads the mail in a text: a message or a mailbox of them. Next finds the
/// next attachment (a Mime block, whose body decoder is DecodePart) or a
/// begin line in a text part or around the parts (a block of another
/// format, decoded as anywhere else).
class TReader {
public:
  /// mbox: the text is a mailbox (its first line is a "From " line).
  explicit TReader(bool mbox) : FMbox(mbox) {}

  enum class TStep {
    Block, ///< start holds a block
    Plain, ///< the message is plain text with no parts: the scanner reads it
    End,   ///< the text has ended
  };
  /// At a message's header block (the text's start, or after a "From "
  /// line): starts reading a new message.
  void StartMessage();
  TStep Next(Decoding::ITextInput& in, std::optional<Decoding::TBlockStart>& start);
  /// Decodes the body of the attachment Next found, up to its part's end.
  Decoding::TBodyResult DecodePart(Decoding::ITextInput& in, Decoding::IByteOutput& out);
  /// What went wrong with the mail since the last call (each a text such
  /// as ": No end line.", to follow the text's path).
  std::vector<std::string> TakeNotices() { return std::move(FNotices); }
  /// Plain: the message's subject line ("Subject: ...").
  const std::string& Subject() const noexcept { return FSubject; }
  bool Mbox() const noexcept { return FMbox; }
  /// Whether a whole line (without its line end) ends the part being read:
  /// a boundary of a multipart around it, a mailbox's "From " line.
  bool EndsPart(std::string_view line) const { return StopOf(line).has_value(); }
  /// Whether any line may end the part being read.
  bool PartMayEnd() const noexcept;
  /// Whether a multipart's boundary may end it (else only a mailbox's
  /// "From " line: the part is a plain message's text).
  bool InMultipart() const noexcept;

private:
  enum class TState { Header, Text, Part, End };
  enum class TEncoding { Raw, QuotedPrintable, Base64, UU };
  /// What ended a part's lines: a boundary of the level, a "From " line of
  /// the mailbox, or the text's end.
  enum class TStop { Boundary, Close, From, TextEnd };
  struct TLevel {
    std::string Boundary; ///< empty: a forwarded message, no boundary
  };

  /// Reads a header block at the input's place; false at the text's end.
  bool ReadHeader(Decoding::ITextInput& in, THeader& header, bool top);
  /// What a whole line ends, and the level of its boundary; nullopt for
  /// none.
  std::optional<std::pair<TStop, size_t>> StopOf(std::string_view line) const;
  /// Whether a whole line ends the part: sets FStop and FStopLevel.
  bool IsStopLine(std::string_view line);
  /// After a line that stopped a part: where the reading goes on.
  void AfterStop();
  /// Reads a part's lines up to the line that ends it (taken, FStop set)
  /// or the text's end: take(line) reads each other line past, and returns
  /// false when the text ended in it.
  template <class TTake> void ReadPartLines(Decoding::ITextInput& in, TTake&& take);
  /// Reads past a part's lines to the line that stops it.
  void SkipPart(Decoding::ITextInput& in);
  void Notice(std::string text) { FNotices.push_back(std::move(text)); }
  std::string PartName() const;

  Decoding::TBodyResult DecodeLines(Decoding::ITextInput& in, Decoding::IByteOutput& out,
                                    bool qp);
  Decoding::TBodyResult DecodeBase64(Decoding::ITextInput& in, Decoding::IByteOutput& out);
  Decoding::TBodyResult DecodeUU(Decoding::ITextInput& in, Decoding::IByteOutput& out);
  Decoding::TBodyResult Finish(Decoding::TBodyResult result);

  bool FMbox;
  TState FState = TState::Header;
  std::vector<TLevel> FLevels;
  uint32_t FMessage = 0; ///< the message's number in the text, from 1
  uint32_t FPart = 0;    ///< the leaf part's number in its message, from 1
  bool FTop = true;      ///< the header block to read is a message's own
  bool FDeepTold = false;
  TStop FStop = TStop::TextEnd;
  size_t FStopLevel = 0;
  TEncoding FEncoding = TEncoding::Raw;
  bool FCutTold = false; ///< the text's missing closing boundary was said
  std::string FSubject;
  std::vector<std::string> FNotices;
  std::string FLine; ///< a line's head gathered
};

/// The body decoder of an attachment: its reader's DecodePart.
class TPartBody final : public Decoding::TBodyDecoder {
public:
  explicit TPartBody(TReader& reader) : FReader(reader) {}
  Decoding::TBodyResult Decode(Decoding::ITextInput& in, Decoding::IByteOutput& out) override {
    return FReader.DecodePart(in, out);
  }

private:
  TReader& FReader;
};

/// The body of a block of another format that stands in a mail's text (a
/// begin line in a text part, or around the parts): it ends where the part
/// does, as at a text's end, so that the parts after it are still read.
class TTextBlockBody final : public Decoding::TBodyDecoder {
public:
  TTextBlockBody(std::unique_ptr<Decoding::TBodyDecoder> body, const TReader& reader)
      : FBody(std::move(body)), FReader(reader) {}
  Decoding::TBodyResult Decode(Decoding::ITextInput& in, Decoding::IByteOutput& out) override;

private:
  std::unique_ptr<Decoding::TBodyDecoder> FBody;
  const TReader& FReader;
};

/// Whether the start of a text is a message or a mailbox: its first line
/// (a byte-order mark aside) is a header field or a mailbox's "From " line.
bool LooksLikeMail(std::string_view head);

} // namespace Mime
