#pragma once

// A decode run over one or more texts: finds every block in them, gives
// each file its output, names it by the one name rule, and says what went
// wrong without letting one refused block stop the others. A job goes in,
// events come out; the front ends (the command line, the worker's Decode
// for the window) only say what the events tell.

#include "files/FileApi.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// One text of a decode run.
struct TDecodeSource {
  /// Its path, or how messages name it (standard input).
  std::string Name;
  /// A handle by which the caller holds the text open for the whole run:
  /// the run reads a copy of it. InvalidHandle: the run opens Name itself.
  FileApi::THandle Held = FileApi::InvalidHandle;
  /// The I/O code of the caller's failed open: the text fails with it.
  int OpenCode = 0;
  /// The text itself, held in memory by the caller for the whole run (a
  /// clipboard's): read instead of a file, Name only naming it. Null: a
  /// file.
  const std::string* Text = nullptr;
};

/// What becomes of a file whose name is taken: a file has it already, or
/// the run wrote it earlier. The same for a name a text gives and for the
/// one destination; standard output is always written.
enum class TNameClash {
  /// A name the run wrote is refused ("not written again"); a file that
  /// was there is replaced whole.
  Refuse,
  /// The file goes under the first free numbered name (NameRules::
  /// Numbered: name-1.ext, name-2.ext, ...), put in place only by the
  /// system's exclusive step at the end: never over anything, whatever
  /// appears meanwhile.
  Rename,
  /// The file that has the name is kept as it was, the block read past
  /// (the Kept event); a file that appears under the name during the run
  /// is kept too.
  Keep,
};

/// What a decode run is asked to do.
struct TDecodeJob {
  std::vector<TDecodeSource> Sources;
  /// The one file to write; empty: each file under the name its text gives.
  std::string Dest;
  /// Dest names standard output, which is written instead.
  bool DestIsStandard = false;
  /// Where names from the texts land; empty: the current folder.
  std::string DestFolder;
  /// Every file of each text; otherwise only the first of each.
  bool All = false;
  /// A FIFO as a text or the destination is waited for until the other end
  /// opens, as the shell's redirections do; otherwise it fails at once.
  bool WaitForReader = false;
  TNameClash NameClash = TNameClash::Refuse;

  // For the window, which writes the first file of its texts to the
  // destination box and offers the others after, beside it.
  /// Dest takes the run's first file, and the texts' other files are left
  /// out and counted (NotDecoded), whatever the number of texts; without
  /// it, several texts for one Dest must make one file.
  bool FirstToDest = false;
  /// Every file but the run's first (written by a run before): its blocks
  /// are read and kept nowhere, and nothing of it is told again, nor a text
  /// that holds nothing. Goes with All and a DestFolder.
  bool SkipFirst = false;
};

/// What a run tells as it goes. Any may be left empty.
struct TDecodeEvents {
  /// A problem of a text, shown as it is: the text's path (made safe to
  /// show) followed by a fixed text, such as ": No end line.".
  std::function<void(const std::string& text)> Notice;
  /// A failure of one text or one block: an Exception (or EInOutError)
  /// naming its file. Called inside the handler that caught it; the run
  /// goes on with the other blocks and texts.
  std::function<void(const std::exception& failure)> Failure;
  /// A text's files that were not decoded (the job did not ask for all):
  /// the text's path and how many.
  std::function<void(const std::string& source, int files)> NotDecoded;
  /// A text that is Base64 alone, with no destination named for it: it
  /// names no file, so it is not decoded.
  std::function<void(const std::string& source)> PlainBase64Unnamed;
  /// A file put in place (or standard output written to its end): its
  /// path and its size.
  std::function<void(const std::string& path, uint64_t bytes)> Written;
  /// A file kept as it was (TNameClash::Keep): its path. The block was
  /// read past; this changes nothing of how the run ended.
  std::function<void(const std::string& path)> Kept;
  /// Progress over the bytes of all the texts (see TProgressMeter).
  std::function<int32_t(int32_t max, int32_t position)> Progress;
};

/// How a run ended, over all its texts, blocks and formats.
enum class TDecodeStatus {
  Done,     ///< every file written whole, nothing to tell
  Noticed,  ///< nothing failed, but a notice told of a fault of a text
  Failed,   ///< something failed or was refused, or a text had nothing to decode
  /// One destination and several texts that hold more than one file:
  /// nothing was written.
  TooManyFiles,
};

struct TDecodeOutcome {
  TDecodeStatus Status = TDecodeStatus::Done;
  /// Files written.
  int Files = 0;
  /// The first file's path, and whether its text was Base64.
  std::string FirstPath;
  bool FirstBase64 = false;
};

/// Runs a decode job to its end; failures of texts and blocks come as
/// events, never as exceptions out of Run. Only a stop asked by the
/// progress event leaves it, as ERunStopped (worker/Progress.h), with every
/// file of the run released and nothing put in place after it.
TDecodeOutcome RunDecode(const TDecodeJob& job, const TDecodeEvents& events);

/// What the start of a text says of the first file a decode of it writes.
struct TFirstFile {
  enum class TKind {
    None,        ///< no file is to be seen in it
    Named,       ///< a block that names its file: Name
    PlainBase64, ///< the text is Base64 alone, which names no file
  };
  TKind Kind = TKind::None;
  /// Named: the file name a run would write it under in its folder, by the
  /// one name rule; empty when that rule leaves no usable name.
  std::string Name;
};

/// Looks at Head, the start of a text, as a decode run reads it, for the
/// first block that makes a file (a later post of a file, whose name is in
/// another text, does not). When Head is only part of the text, its last
/// line, which may go on past it, is not looked at. Reads no file.
TFirstFile FirstFileOfText(std::string_view head, bool wholeText);
