#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Cli {

/// Exit statuses of ombrel-cli.
enum TExitStatus : int {
  ExitDone = 0,
  ExitFailure = 1,   ///< an I/O error, nothing to decode, a refused name
  ExitUsage = 2,
  /// Nothing failed, but a notice told of a fault of a text: cut short
  /// (no end line), damaged, or parts of a file missing. The bytes decoded
  /// are kept.
  ExitNoEndLine = 3,
  /// Nothing reads standard output any more (its pipe's reader ended): the
  /// run stopped at once, said nothing, and left no file it was writing.
  /// The program ends as SIGPIPE ends a Unix tool, which a shell shows as
  /// this status (128 + 13); on Windows it is the exit code.
  ExitReaderGone = 141,
};

/// Runs ombrel-cli with the arguments after the program's name. Help and
/// version go to out; messages, notices and progress to err. progressTty
/// says whether err is a terminal that may show a progress bar; columns,
/// when given, how wide that terminal is now (0: not known).
int Run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err, bool progressTty = false,
        std::function<int()> columns = {});

/// The progress bar's line at percent, made to fit a terminal of columns
/// columns (the full bar when 0, not known); empty below 20 columns, where
/// no bar is shown.
std::string ProgressLine(std::string_view label, int percent, int columns);

} // namespace Cli
