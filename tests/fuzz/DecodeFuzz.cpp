// Decode on arbitrary text, twice: once into a fixed destination, once with
// none, so the begin line names the file (written in the work folder), with
// the text read in small pieces. Both runs must agree, the source must stay
// as it was, a fixed destination must never fail, and a name from the text
// must stay a plain file in the work folder. A third run with the exact
// line-by-line rules (no fast paths) must give the same bytes.

#include "Exceptions.h"
#include "FuzzSupport.h"
#include "Kernels.h"
#include "Ombrel.h"

#include <optional>
#include <string>
#include <string_view>

using namespace FuzzSupport;

namespace {

struct TOutcome {
  bool Found = false;
  bool Failed = false;
  int Notices = 0;
  std::string Message;
};

TOutcome RunDecode(TOmbrel& worker) {
  TOutcome outcome;
  worker.FOnNotice = [&](const std::string&) { ++outcome.Notices; };
  try {
    const TDecodeResult result = worker.Decode();
    outcome.Found = result != TDecodeResult::NoBeginLine;
    Check(!outcome.Found || (result == TDecodeResult::DoneWithNotice) == (outcome.Notices > 0),
          "the result does not tell whether a notice was shown");
  } catch (const Exception& e) {
    outcome.Failed = true;
    outcome.Message = e.what();
  }
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir();
  ClearWorkDir();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string source = "in.txt";
  WriteFile(source, text);

  // Into a fixed destination, whole reads.
  TOmbrel fixed;
  fixed.FSourceName = source;
  fixed.FDestName = "out.bin";
  const TOutcome first = RunDecode(fixed);
  Check(!first.Failed, "decoding into a plain file failed", first.Message);
  Check(ReadFile(source) == text, "the source changed");
  Check(first.Found == fs::exists("out.bin"),
        "the destination exists exactly when a begin line was found");
  Check(first.Found || first.Notices == 1, "no begin line but no notice");
  std::optional<std::string> decoded;
  if (first.Found)
    decoded = ReadFile("out.bin");
  fs::remove("out.bin");

  // The fast paths agree with the exact line-by-line rules.
  {
    const Kernels::TScopedKernelSet use(Kernels::Exact());
    TOmbrel exact;
    exact.FSourceName = source;
    exact.FDestName = "exact.bin";
    const TOutcome reference = RunDecode(exact);
    Check(reference.Notices == first.Notices, "the fast paths change the notices");
    Check(!reference.Found || ReadFile("exact.bin") == decoded,
          "the fast paths decode otherwise than the exact rules");
    fs::remove("exact.bin");
  }

  // With no destination: the begin line names the file. Small reads.
  TChunkedReads layer(1 + size % 61);
  FileApi::TScopedFileApi scoped(layer);
  TOmbrel named;
  named.FSourceName = source;
  const TOutcome second = RunDecode(named);
  Check(ReadFile(source) == text, "the source changed (named)");
  if (second.Failed) {
    // A refused name creates nothing.
    Check(first.Found, "failed without a begin line", second.Message);
    Check(WorkDirNames() == std::vector<std::string>{source},
          "a refused name left a file", second.Message);
    return 0;
  }
  Check(second.Found == first.Found, "the runs disagree on the begin line");
  Check(second.Notices == first.Notices, "the runs disagree on notices");
  if (!second.Found) {
    Check(named.FDestName.empty(), "a name without a begin line");
    Check(WorkDirNames() == std::vector<std::string>{source},
          "a file written without a begin line");
    return 0;
  }
  const std::string& name = named.FDestName;
  Check(!name.empty() && name != "." && name != ".." &&
            name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
        "the name from the begin line is not a plain file name", name);
  Check(fs::is_regular_file(fs::symlink_status(name)),
        "the named output is not a regular file", name);
  Check(ReadFile(name) == decoded, "the named output differs from the fixed one",
        name);
  return 0;
}
