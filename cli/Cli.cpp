#include "cli/Cli.h"

#include "worker/DisplayText.h"

#include "worker/DecodeSession.h"
#include "worker/Ombrel.h"
#include "cli/StandardStreams.h"
#include "worker/Version.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <memory>
#include <stdexcept>

namespace Cli {

namespace {

constexpr const char* Program = "ombrel-cli";
constexpr const char* StandardInput = "standard input";
constexpr const char* StandardOutput = "standard output";

constexpr const char* Help =
    "Usage: ombrel-cli encode [--base64] [--unix] [--name NAME] SOURCE [DEST]\n"
    "       ombrel-cli decode [--all] [-r | -n] [-v] [-o DEST | -d DIR] SOURCE...\n"
    "       ombrel-cli -h | --help | -V | --version\n"
    "\n"
    "encode  writes SOURCE as framed UU text (Base64 with --base64) to DEST,\n"
    "        or to standard output without DEST.\n"
    "  --base64     Base64 with the MIME alphabet instead of UU\n"
    "  --unix       LF line ends and, in Base64, \"====\" as the last line: the\n"
    "               framing Unix decoders expect (default: CR LF and \"end\")\n"
    "  --name NAME  the name in the begin line (default: SOURCE's file name);\n"
    "               needed when SOURCE is standard input\n"
    "\n"
    "decode  finds the files in each SOURCE and writes the first (every one with\n"
    "        --all) under the name its text gives, in the current folder. It reads\n"
    "        UU, xxencode and Base64 between begin and end lines, yEnc, and files\n"
    "        posted in parts (joined in any order when each says its number).\n"
    "  --all        every file of each text, not only the first\n"
    "  -o DEST      write the file to DEST instead (one file: from one SOURCE, or\n"
    "               from several that make one; not with --all); a text of\n"
    "               Base64 alone is decoded only so, having no name in it\n"
    "  -d DIR       write the files into DIR\n"
    "  -r, --rename      a name that is taken (a file has it, or the run wrote\n"
    "                    it) gets the first free NAME-1.EXT, NAME-2.EXT, ...\n"
    "  -n, --no-clobber  a file that has the name is kept, its block skipped\n"
    "  -v, --verbose     say each file written, with its size, on standard error\n"
    "        Without -r or -n, a name is written once in a run and replaces a\n"
    "        file that has it; never a SOURCE.\n"
    "\n"
    "\"-\" is standard input as SOURCE, and standard output as DEST or with -o.\n"
    "\n"
    "Examples:\n"
    "  tar c dir | ombrel-cli encode --name dir.tar - > dir.uue\n"
    "  ombrel-cli decode -o - dir.uue | tar x\n"
    "  ombrel-cli decode --all -d attachments digest.txt\n"
    "  ombrel-cli decode -o photo.jpg post1.txt post2.txt post3.txt\n"
    "\n"
    "Exit status: 0 done; 1 something failed, or a SOURCE held nothing to\n"
    "decode; 2 usage error; 3 decoded, but a text was cut short, damaged or\n"
    "lacked parts of a file (the bytes decoded are kept).\n";

/// Nothing reads standard output any more: thrown through the run, whose
/// files go as it unwinds; not a std::exception, so that no step of the
/// run takes it for a failure to tell and go on.
struct TReaderGone {};

/// A mistake in the arguments, said in one line.
class TUsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TCommand {
  enum class TKind { Help, Version, Encode, Decode } Kind = TKind::Help;
  bool Base64 = false;
  bool Unix = false;
  bool All = false;
  bool Verbose = false;
  TNameClash NameClash = TNameClash::Refuse;
  std::optional<std::string> Name;
  std::optional<std::string> Output; ///< -o
  std::optional<std::string> Folder; ///< -d
  std::vector<std::string> Paths;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TCommand Parse(const std::vector<std::string>& args) {
  TCommand command;
  if (args.empty())
    throw TUsageError("no command given (encode or decode)");
  const std::string& first = args[0];
  if (first == "-h" || first == "--help")
    return command;
  if (first == "-V" || first == "--version") {
    command.Kind = TCommand::TKind::Version;
    return command;
  }
  if (first == "encode")
    command.Kind = TCommand::TKind::Encode;
  else if (first == "decode")
    command.Kind = TCommand::TKind::Decode;
  else if (first.size() > 1 && first[0] == '-')
    throw TUsageError("unknown option " + Quoted(first));
  else
    throw TUsageError("unknown command " + Quoted(first));
  const bool encode = command.Kind == TCommand::TKind::Encode;

  bool options = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      command.Paths.push_back(arg);
      continue;
    }
    // An option's value: the next argument, or after "=" in "--name=x".
    const auto value = [&](const char* what) {
      const auto eq = arg.find('=');
      if (arg.starts_with("--") && eq != std::string::npos)
        return arg.substr(eq + 1);
      if (i + 1 == args.size())
        throw TUsageError("option " + Quoted(arg) + " needs " + what);
      return args[++i];
    };
    const std::string option = arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg;
    const auto flag = [&] {
      if (option != arg)
        throw TUsageError("option " + Quoted(option) + " takes no value");
      return true;
    };
    if (option == "--") {
      options = false;
    } else if ((option == "-h" || option == "--help") && flag()) {
      command.Kind = TCommand::TKind::Help;
      return command;
    } else if ((option == "-V" || option == "--version") && flag()) {
      command.Kind = TCommand::TKind::Version;
      return command;
    } else if (encode && option == "--base64" && flag()) {
      command.Base64 = true;
    } else if (encode && option == "--unix" && flag()) {
      command.Unix = true;
    } else if (encode && option == "--name") {
      command.Name = value("a NAME");
      if (command.Name->empty())
        throw TUsageError("the NAME of '--name' is empty");
    } else if (!encode && option == "--all" && flag()) {
      command.All = true;
    } else if (!encode && (option == "-v" || option == "--verbose") && flag()) {
      command.Verbose = true;
    } else if (!encode && (option == "-r" || option == "--rename" || option == "-n" ||
                           option == "--no-clobber") &&
               flag()) {
      const TNameClash clash =
          option == "-r" || option == "--rename" ? TNameClash::Rename : TNameClash::Keep;
      if (command.NameClash != TNameClash::Refuse && command.NameClash != clash)
        throw TUsageError("give one of -r and -n");
      command.NameClash = clash;
    } else if (!encode && (option == "-o" || option == "-d")) {
      auto& target = option == "-o" ? command.Output : command.Folder;
      if (command.Output || command.Folder)
        throw TUsageError("give one of -o and -d, once");
      target = value(option == "-o" ? "a DEST" : "a DIR");
      // An empty path would name no file, and the system would take it
      // for the current folder or for nothing.
      if (target->empty())
        throw TUsageError(option == "-o" ? "the DEST of '-o' is empty"
                                         : "the DIR of '-d' is empty");
    } else if (option == "--base64" || option == "--unix" || option == "--name" ||
               option == "--all" || option == "-o" || option == "-d" || option == "-r" ||
               option == "--rename" || option == "-n" || option == "--no-clobber" ||
               option == "-v" || option == "--verbose") {
      throw TUsageError(first + " takes no option " + Quoted(option));
    } else {
      throw TUsageError("unknown option " + Quoted(arg));
    }
  }

  const auto& paths = command.Paths;
  if (paths.empty())
    throw TUsageError(first + " needs a SOURCE");
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i].empty())
      throw TUsageError(!encode ? "a SOURCE is empty"
                        : i == 0 ? "the SOURCE is empty"
                                 : "the DEST is empty");
  if (encode) {
    if (paths.size() > 2)
      throw TUsageError("encode takes one SOURCE and at most one DEST");
    if (paths[0] == "-" && !command.Name)
      throw TUsageError("encoding standard input needs '--name NAME'");
  } else {
    if (command.Output && command.All)
      throw TUsageError("'-o' takes one file, '--all' every block: use '-d "
                        "DIR' with '--all'");
    if (std::count(paths.begin(), paths.end(), "-") > 1)
      throw TUsageError("standard input ('-') can be read only once");
  }
  return command;
}

} // namespace

std::string ProgressLine(std::string_view label, int percent, int columns) {
  constexpr int MinColumns = 20, FullCells = 25;
  if (columns > 0 && columns < MinColumns)
    return {};
  // The label, " [", the cells, "] " and the percent as wide as "100%",
  // short of the last column, where some terminals wrap at once.
  const int fixed = static_cast<int>(label.size()) + 8;
  const int cells = columns > 0 ? std::clamp(columns - 1 - fixed, 1, FullCells) : FullCells;
  const int filled = std::clamp(percent, 0, 100) * cells / 100;
  std::string line(label);
  line += " [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
          std::to_string(percent) + "%";
  return line;
}

namespace {

/// A bar on stderr for a run that takes more than a moment, drawn from the
/// worker's progress, as wide as the terminal allows.
class TProgressBar {
public:
  TProgressBar(std::ostream& err, const char* label, std::function<int()> columns)
      : FErr(err), FLabel(label), FColumns(std::move(columns)),
        FStart(std::chrono::steady_clock::now()) {}
  ~TProgressBar() { Clear(); }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  /// Draws the bar; returns the next position worth a look (about every
  /// half percent).
  int32_t Update(int32_t max, int32_t position) {
    if (max <= 0)
      return std::numeric_limits<int32_t>::max(); // size unknown: no bar
    const auto next = static_cast<int32_t>(
        std::min<int64_t>(int64_t{position} + 1 + max / 200, max));
    const int percent = static_cast<int>(int64_t{position} * 100 / max);
    if (percent == FPercent ||
        (!FShown && std::chrono::steady_clock::now() - FStart <
                        std::chrono::milliseconds(300)))
      return next;
    FPercent = percent;
    // The width now: a terminal made narrower meanwhile gets a shorter
    // line, and the rest of the old one is erased.
    const std::string line = ProgressLine(FLabel, percent, FColumns ? FColumns() : 0);
    if (line.empty()) {
      Clear();
      FPercent = percent;
      return next;
    }
    FShown = true;
    FErr << ('\r' + line + "\x1b[K") << std::flush;
    return next;
  }

  /// Takes the bar off the line, for the end.
  void Clear() {
    if (const std::string text = TakeOff(); !text.empty())
      FErr << text << std::flush;
  }

  /// What takes the bar off the line, to be written before a message in
  /// the same write; empty when no bar is shown.
  std::string TakeOff() {
    const bool shown = FShown;
    FShown = false;
    FPercent = -1;
    return shown ? "\r\x1b[K" : "";
  }

private:
  std::ostream& FErr;
  const char* FLabel;
  std::function<int()> FColumns;
  std::chrono::steady_clock::time_point FStart;
  int FPercent = -1;
  bool FShown = false;
};

/// A run of one command: what it prints and the status it ends with.
class TRun {
public:
  TRun(std::ostream& err, bool progressTty, std::function<int()> columns)
      : FErr(err), FProgressTty(progressTty), FColumns(std::move(columns)) {}

  int Status() const {
    return FFailed ? ExitFailure : FNoEndLine ? ExitNoEndLine : ExitDone;
  }

  void Encode(const TCommand& command);
  void Decode(const TCommand& command);
  /// Says the failure in its line; the run ends as failed. Standard
  /// output without a reader ends the run at once, in silence.
  void Fail(const std::exception& e) {
    if (dynamic_cast<const EReaderGone*>(&e))
      throw TReaderGone();
    const auto* own = dynamic_cast<const Exception*>(&e);
    Fail(own ? own->Path() : std::string(), FailureText(e));
  }

private:
  /// Binds the worker's notices and, on a terminal, a bar. A FIFO
  /// destination that nobody reads yet is waited for, as "> fifo" is.
  void Bind(TOmbrel& worker, const char* label) {
    worker.FText.SetWaitForReader(true);
    worker.FData.SetWaitForReader(true);
    worker.FOnNotice = [this](const std::string& text) { Say(text + '\n'); };
    if (FProgressTty) {
      FBar = std::make_unique<TProgressBar>(FErr, label, FColumns);
      worker.FOnProgress = [this](TOmbrel*, int32_t max, int32_t position) {
        return FBar->Update(max, position);
      };
    }
  }
  void ClearBar() {
    if (FBar)
      FBar->Clear();
  }
  /// Writes a message with one write, so that the messages of runs that
  /// share standard error never mix (and many cost no more than their
  /// writes); a bar shown goes off the line in the same write.
  void Say(const std::string& text) {
    FErr << (FBar ? FBar->TakeOff() : std::string()) + text << std::flush;
  }
  void Fail(const std::string& path, const std::string& message) {
    std::string line = std::string(Program) + ": ";
    if (!path.empty())
      line += DisplayText::ForDisplay(path) + ": ";
    Say(line + message + ".\n");
    FFailed = true;
  }
  /// Standard output, closed when the program started, takes nothing.
  static void CheckStandardOutput() {
    if (StandardOutputClosedAtStart())
      throw EInOutError(IoCode::InvalidHandle, StandardOutput);
  }

  std::ostream& FErr;
  bool FProgressTty;
  std::function<int()> FColumns;
  std::unique_ptr<TProgressBar> FBar;
  bool FFailed = false;
  bool FNoEndLine = false;
};

void TRun::Encode(const TCommand& command) {
  TOmbrel worker;
  Bind(worker, "encoding");
  const std::string& source = command.Paths[0];
  const std::string dest = command.Paths.size() > 1 ? command.Paths[1] : "-";
  worker.FSourceIsStandard = source == "-";
  worker.FSourceName = worker.FSourceIsStandard ? StandardInput : source;
  worker.FDestIsStandard = dest == "-";
  worker.FDestName = worker.FDestIsStandard ? StandardOutput : dest;
  worker.FBeginName = command.Name.value_or("");
  worker.FBase64 = command.Base64;
  worker.FUnix = command.Unix;
  try {
    if (worker.FDestIsStandard)
      CheckStandardOutput();
    worker.Encode();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

/// A source of a decode, held open for the whole run: a file that a run
/// reads is never written by it, whatever name a begin line gives.
class THeldSource {
public:
  explicit THeldSource(const std::string& path) {
    FCode = path == "-" ? FileApi::Current().OpenStandard(FileApi::TStandard::Input, FHandle)
                        : FileApi::Current().Open({path, FileApi::AccessRead,
                                                   FileApi::ShareRead,
                                                   FileApi::TDisposition::OpenExisting},
                                                  FHandle);
  }
  ~THeldSource() {
    if (FHandle != FileApi::InvalidHandle)
      FileApi::Current().Close(FHandle);
  }
  THeldSource(const THeldSource&) = delete;
  THeldSource& operator=(const THeldSource&) = delete;

  FileApi::THandle Handle() const noexcept { return FHandle; }
  /// The I/O code of a failed open, or 0.
  int Code() const noexcept { return FCode; }

private:
  FileApi::THandle FHandle = FileApi::InvalidHandle;
  int FCode = 0;
};

void TRun::Decode(const TCommand& command) {
  // Every source is held before anything is written: a file that a run
  // reads is never written by it, whatever name a text gives.
  std::vector<std::unique_ptr<THeldSource>> held;
  TDecodeJob job;
  for (const std::string& path : command.Paths) {
    held.push_back(std::make_unique<THeldSource>(path));
    job.Sources.push_back({path == "-" ? StandardInput : path, held.back()->Handle(),
                           held.back()->Code()});
  }
  job.DestIsStandard = command.Output == "-";
  job.Dest = job.DestIsStandard ? StandardOutput : command.Output.value_or("");
  job.DestFolder = command.Folder.value_or("");
  job.All = command.All;
  job.NameClash = command.NameClash;
  job.WaitForReader = true;
  if (job.DestIsStandard) {
    try {
      CheckStandardOutput();
    } catch (const std::exception& e) {
      Fail(e);
      return;
    }
  }

  TDecodeEvents events;
  events.Notice = [this](const std::string& text) { Say(text + '\n'); };
  events.Failure = [this](const std::exception& e) { Fail(e); };
  if (command.Verbose)
    events.Written = [this](const std::string& path, uint64_t bytes) {
      Say(DisplayText::ForDisplay(path) + " (" + std::to_string(bytes) +
          (bytes == 1 ? " byte)\n" : " bytes)\n"));
    };
  events.Kept = [this](const std::string& path) {
    Say(DisplayText::ForDisplay(path) + ": exists, kept.\n");
  };
  events.PlainBase64Unnamed = [this](const std::string& source) {
    Say(DisplayText::ForDisplay(source) +
        ": Base64 alone names no file; to decode it, name the output with -o DEST.\n");
  };
  events.NotDecoded = [this](const std::string& source, int files) {
    Say(DisplayText::ForDisplay(source) + ": " + std::to_string(files) + " more file" +
        (files == 1 ? "" : "s") + " not decoded (see --all).\n");
  };
  if (FProgressTty) {
    FBar = std::make_unique<TProgressBar>(FErr, "decoding", FColumns);
    events.Progress = [this](int32_t max, int32_t position) {
      return FBar->Update(max, position);
    };
  }
  const TDecodeOutcome outcome = RunDecode(job, events);
  ClearBar();
  if (outcome.Status == TDecodeStatus::TooManyFiles)
    throw TUsageError("'-o' takes one file, and the SOURCEs hold more: use '-d DIR' or the "
                      "current folder");
  // "decode photo.uue myphoto.jpg", in the shape of encode's SOURCE DEST:
  // the first decoded, the second is no file.
  const int missing = held.size() == 2 ? held[1]->Code() : 0;
  if (outcome.Files > 0 && !command.Output &&
      (missing == IoCode::FileNotFound || missing == IoCode::PathNotFound))
    Say("to name the output file, use -o\n");
  if (outcome.Status == TDecodeStatus::Failed)
    FFailed = true;
  else if (outcome.Status == TDecodeStatus::Noticed)
    FNoEndLine = true;
}

} // namespace

int Run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err, bool progressTty, std::function<int()> columns) {
  TCommand command;
  try {
    command = Parse(args);
  } catch (const TUsageError& e) {
    err << std::string(Program) + ": " + e.what() + "\nTry '" + Program + " --help'.\n"
        << std::flush;
    return ExitUsage;
  }
  switch (command.Kind) {
  case TCommand::TKind::Help:
    out << Help;
    return ExitDone;
  case TCommand::TKind::Version:
    out << std::string(Program) + " " + OmbrelVersion + "\n";
    return ExitDone;
  case TCommand::TKind::Encode:
  case TCommand::TKind::Decode:
    break;
  }
  TRun run(err, progressTty, std::move(columns));
  // Each step of a run reports its own failure and goes on; one that got
  // past them still ends as a failure said in its line, never as an
  // exception out of the program.
  try {
    if (command.Kind == TCommand::TKind::Encode)
      run.Encode(command);
    else
      run.Decode(command);
  } catch (const TReaderGone&) {
    return ExitReaderGone;
  } catch (const TUsageError& e) {
    // Found only by reading the texts: several that make more than one
    // file for one destination.
    err << Program << ": " << e.what() << "\nTry '" << Program << " --help'.\n";
    return ExitUsage;
  } catch (const std::exception& e) {
    run.Fail(e);
  }
  return run.Status();
}

} // namespace Cli
