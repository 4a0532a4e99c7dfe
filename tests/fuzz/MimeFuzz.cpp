// A whole decode run over any mail: the input, as a message (a multipart
// header goes before an input that does not start as mail), every
// attachment written under the name the mail gives. The run must end in a
// status and never fail in a way it does not say; the same run with the
// exact line-by-line rules and the text read in small pieces must write the
// same files and say the same; the text stays as it was.

#include "files/Exceptions.h"
#include "codec/Kernels.h"
#include "codec/Mime.h"
#include "tests/fuzz/FuzzSupport.h"
#include "worker/DecodeSession.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace FuzzSupport;

namespace {

struct TRun {
  TDecodeStatus Status{};
  int Files = 0;
  std::vector<std::string> Said; ///< notices, failures and counts, in order
  std::map<std::string, std::string> Written;
  bool operator==(const TRun&) const = default;
};

TRun Run(const std::string& source, const std::string& folder) {
  fs::create_directory(folder);
  TDecodeJob job;
  job.Sources.push_back({source});
  job.All = true;
  job.DestFolder = folder;
  TRun run;
  TDecodeEvents events;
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
  const TDecodeOutcome outcome = RunDecode(job, events);
  run.Status = outcome.Status;
  run.Files = outcome.Files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = NameRules::PathString(entry.path().filename());
    Check(fs::is_regular_file(fs::symlink_status(entry.path())), "a name that is no plain file",
          name);
    run.Written[name] = ReadFile(NameRules::PathString(entry.path())).value_or("");
  }
  return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir();
  ClearWorkDir();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!Mime::LooksLikeMail(text))
    text = "Content-Type: multipart/mixed; boundary=b\n\n" + text;
  WriteFile("mail.eml", text);

  const TRun whole = Run("mail.eml", "a");
  Check(whole.Status != TDecodeStatus::TooManyFiles, "too many files without a destination");
  Check(whole.Files == static_cast<int>(whole.Written.size()),
        "the files counted are not the files written");
  Check((whole.Status == TDecodeStatus::Done) == whole.Said.empty(),
        "a run ends done exactly when it has nothing to say");
  {
    // The exact rules, small reads: the same files, the same words.
    const Kernels::TScopedKernelSet use(Kernels::Exact());
    TChunkedReads layer(1 + size % 61);
    FileApi::TScopedFileApi scoped(layer);
    const TRun pieces = Run("mail.eml", "b");
    Check(pieces == whole, "small reads or the exact rules decode otherwise");
  }
  Check(ReadFile("mail.eml") == text, "the text changed");
  return 0;
}
