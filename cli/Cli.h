#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Cli {

/// Exit statuses of ombrel-cli.
enum TExitStatus : int {
  ExitDone = 0,
  ExitFailure = 1,   ///< an I/O error, no begin line, a refused name
  ExitUsage = 2,
  /// Nothing failed, but the text had no proper end, so it may have been
  /// cut short: Decode showed its notice, and the bytes decoded up to there
  /// are kept.
  ExitNoEndLine = 3,
};

/// Runs ombrel-cli with the arguments after the program's name. Help and
/// version go to out; messages, notices and progress to err. progressTty
/// says whether err is a terminal that may show a progress bar.
int Run(const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err, bool progressTty = false);

} // namespace Cli
