#pragma once

// Reads a text once, line by line, and finds where each block starts.

#include "codec/Blocks.h"
#include "codec/Mime.h"

#include <memory>
#include <string>
#include <vector>

namespace Decoding {

class TScanner {
public:
  explicit TScanner(ITextInput& in) : FIn(in) {}

  /// Reads on to the next block's start line and returns what it says;
  /// nullopt at the text's end. Lines before it (mail headers, remarks, a
  /// sentence that says "begin") are read and dropped. A text whose first
  /// line is Base64 alone may be Base64 alone: its start is that line. A
  /// full UU or xxencode data line outside a block starts a later post of
  /// a file (a Continuation). A post's subject or banner tells which part
  /// of a file its block is.
  std::optional<TBlockStart> Next();
  /// A start line that ended a body: Next returns it first. In a mail's
  /// text, its block too ends where the part does.
  void Push(TBlockStart start) {
    InItsMessage(start);
    FPending = std::move(start);
  }
  /// What went wrong in the mail the text holds, since the last call: each
  /// a text to follow the text's path (": No end line.").
  std::vector<std::string> TakeNotices() {
    return FMail ? FMail->TakeNotices() : std::vector<std::string>();
  }

private:
  /// A framed block in a mail's text ends where its part does, and in a
  /// plain message of a mailbox, where the next message is mail of parts.
  void InItsMessage(TBlockStart& start) const {
    if ((FMailReads || (FMail && FMail->Mbox())) && !start.Mime &&
        start.Kind != TBlockKind::YEnc && start.Kind != TBlockKind::PlainBase64)
      start.Mime = FMail.get();
  }
  /// At a line's start: whether mail starts here (a message's first line
  /// or a mailbox's "From " line); makes its reader.
  bool MailAhead(bool textStart);

  ITextInput& FIn;
  std::optional<TBlockStart> FPending;
  bool FFirstLine = true; ///< no line with anything on it read yet
  std::string FBuffer;    ///< a line's head gathered from pieces
  std::string FSubject;   ///< a header line, gathered
  /// The part the post being read says it is, for the next block.
  std::optional<TPartTag> FTag;
  bool FInHeaders = false; ///< the last line was a header line
  /// A text that starts as mail (a header line, or a mailbox's "From "
  /// line): its reader, and whether it reads now.
  std::unique_ptr<Mime::TReader> FMail;
  bool FMailReads = false;
};

} // namespace Decoding
