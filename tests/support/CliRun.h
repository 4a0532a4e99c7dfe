#pragma once

// Runs the command-line program in-process, with its two streams caught.

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace TestCli {

struct TCliResult {
  int Status;
  std::string Out;
  std::string Err;
};

inline TCliResult RunCli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = Cli::Run(args, out, err);
  return {status, out.str(), err.str()};
}

} // namespace TestCli
