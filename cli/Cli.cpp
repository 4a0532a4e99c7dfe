#include "Cli.h"

#include "Format.h"
#include "Ombrel.h"
#include "Version.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace Cli {

namespace {

constexpr const char* Program = "ombrel-cli";

constexpr const char* Usage =
    "Usage: ombrel-cli encode [--base64] SOURCE DEST\n"
    "       ombrel-cli decode SOURCE [DEST]\n"
    "       ombrel-cli --help | --version\n"
    "\n"
    "encode  writes SOURCE as framed UU text (or Base64 with --base64) to DEST.\n"
    "decode  finds the begin line in the text SOURCE and writes the decoded\n"
    "        file to DEST; without DEST, to the file the begin line names, in\n"
    "        the current folder.\n"
    "\n"
    "Exit status: 0 done; 1 failed; 2 usage error; 3 decoded, but the text had\n"
    "no end line (the bytes decoded are kept).\n";

struct TCommand {
  bool Encode = false;
  bool Base64 = false;
  std::string Source;
  std::string Dest;
};

/// Parses the arguments; nullopt for a usage error.
std::optional<TCommand> Parse(const std::vector<std::string>& args) {
  if (args.empty())
    return std::nullopt;
  TCommand command;
  if (args[0] == "encode")
    command.Encode = true;
  else if (args[0] != "decode")
    return std::nullopt;

  std::vector<std::string> paths;
  bool options = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && command.Encode && arg == "--base64") {
      command.Base64 = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() < (command.Encode ? 2u : 1u) || paths.size() > 2)
    return std::nullopt;
  command.Source = paths[0];
  if (paths.size() > 1)
    command.Dest = paths[1];
  return command;
}

/// A bar on stderr for an encode that takes more than a moment: lines
/// written against the lines the source's size gives.
class TProgressBar {
public:
  TProgressBar(std::ostream& err, const std::string& source, bool base64)
      : FErr(err), FStart(std::chrono::steady_clock::now()) {
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && st.st_size > 0) {
      FTotal = static_cast<long long>(
          Format::EncodedLineCount(static_cast<uint64_t>(st.st_size), base64));
    }
  }
  ~TProgressBar() {
    if (FShown)
      FErr << "\r\x1b[K" << std::flush;
  }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  /// Draws the bar for a line count; returns the next count worth a look
  /// (about every half percent).
  int32_t Update(int32_t position) {
    if (FTotal == 0)
      return std::numeric_limits<int32_t>::max();
    const auto next = static_cast<int32_t>(
        std::min<long long>(position + 1 + FTotal / 200, std::numeric_limits<int32_t>::max()));
    const int percent = static_cast<int>(std::min(100LL, position * 100LL / FTotal));
    if (percent == FPercent || (!FShown && std::chrono::steady_clock::now() - FStart <
                                               std::chrono::milliseconds(300)))
      return next;
    FShown = true;
    FPercent = percent;
    const int filled = percent / 4;
    FErr << "\rencoding [" << std::string(filled, '#')
         << std::string(25 - filled, '.') << "] " << percent << "%"
         << std::flush;
    return next;
  }

private:
  std::ostream& FErr;
  std::chrono::steady_clock::time_point FStart;
  long long FTotal = 0;
  int FPercent = -1;
  bool FShown = false;
};

void PrintFailure(std::ostream& err, const std::string& path,
                  const std::string& message) {
  err << Program << ": ";
  if (!path.empty())
    err << path << ": ";
  err << message << ".\n";
}

} // namespace

int Run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err, bool progressTty) {
  if (args.size() == 1 && args[0] == "--help") {
    out << Usage;
    return ExitDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << Program << " " << OmbrelVersion << "\n";
    return ExitDone;
  }
  const auto command = Parse(args);
  if (!command) {
    err << Usage;
    return ExitUsage;
  }

  TOmbrel worker;
  worker.FSourceName = command->Source;
  worker.FDestName = command->Dest;
  worker.FOnNotice = [&](const std::string& text) {
    err << text << '\n' << std::flush;
  };
  try {
    if (command->Encode) {
      worker.FBase64 = command->Base64;
      std::optional<TProgressBar> bar;
      if (progressTty) {
        bar.emplace(err, command->Source, command->Base64);
        worker.FOnProgress = [&](TOmbrel*, int32_t, int32_t position) {
          return bar->Update(position);
        };
      }
      worker.Encode();
      return ExitDone;
    }
    switch (worker.Decode()) {
    case TDecodeResult::NoBeginLine: return ExitFailure;
    case TDecodeResult::Done: return ExitDone;
    case TDecodeResult::DoneWithNotice: return ExitNoEndLine;
    }
  } catch (const Exception& e) {
    PrintFailure(err, e.Path(), e.what());
  } catch (const std::exception& e) {
    PrintFailure(err, {}, e.what());
  }
  return ExitFailure;
}

} // namespace Cli
