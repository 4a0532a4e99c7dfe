#pragma once

// A whole decode run for the fuzz targets that run the session: what it
// said and wrote, so that two runs of the same texts can be held to each
// other.

#include "files/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "worker/DecodeSession.h"

#include <map>
#include <string>
#include <vector>

namespace FuzzSupport {

struct TRun {
  TDecodeStatus Status{};
  int Files = 0;
  std::vector<std::string> Said; ///< notices, failures and counts, in order
  std::map<std::string, std::string> Written;
  bool operator==(const TRun&) const = default;
};

/// Runs the job into folder (names from the texts land there; with dest,
/// that file).
inline TRun Run(const std::vector<std::string>& sources, const std::string& folder,
         const std::string& dest = {}) {
  fs::create_directory(folder);
  TDecodeJob job;
  for (const std::string& source : sources)
    job.Sources.push_back({source});
  job.All = dest.empty();
  job.DestFolder = folder;
  job.Dest = dest.empty() ? std::string() : folder + "/" + dest;
  TRun run;
  TDecodeEvents events;
  // Notices of a file written name it in its folder: the folder is left
  // out, to hold runs into two folders to each other.
  events.Notice = [&](const std::string& text) {
    run.Said.push_back(text.starts_with(folder + "/") ? text.substr(folder.size() + 1) : text);
  };
  events.Failure = [&](const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    Check(own != nullptr, "a failure that is no Exception", e.what());
    std::string path = own->Path();
    if (path.starts_with(folder + "/"))
      path.erase(0, folder.size() + 1);
    run.Said.push_back(std::string(e.what()) + " @ " + path);
  };
  events.NotDecoded = [&](const std::string& source, int files) {
    run.Said.push_back(source + " " + std::to_string(files) + " more");
  };
  events.PlainBase64Unnamed = [&](const std::string& source) {
    run.Said.push_back(source + " Base64 alone");
  };
  const TDecodeOutcome outcome = RunDecode(job, events);
  run.Status = outcome.Status;
  run.Files = outcome.Files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // (A file left beside a destination has a name of its own each run:
    // two runs that must agree tell it.)
    const std::string name = NameRules::PathString(entry.path().filename());
    Check(fs::is_regular_file(fs::symlink_status(entry.path())), "a name that is no plain file",
          name);
    run.Written[name] = ReadFile(NameRules::PathString(entry.path())).value_or("");
  }
  return run;
}


} // namespace FuzzSupport
