// A whole decode run over arbitrary texts: up to three of them (the input
// cut at "\n--8<--\n"), every file of each (UU, xxencode, Base64, yEnc,
// Base64 alone, posts in parts), under the names the texts give. The run
// must end in a status and never fail in a way it does not say; the same
// run with the exact line-by-line rules and the texts read in small pieces
// must write the same files and say the same; the texts stay as they were;
// every file written is a plain file in its folder, and nothing is left
// beside it. A run into one named destination must write it or nothing.
// The window's runs (its first file, then the others beside it) write a
// new file for each file they count.

#include "codec/Kernels.h"
#include "tests/fuzz/DecodeRun.h"
#include "tests/fuzz/FuzzSupport.h"
#include "worker/DecodeSession.h"

#include <string>
#include <string_view>
#include <vector>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir();
  ClearWorkDir();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> sources, texts;
  for (;;) {
    const size_t cut = input.find("\n--8<--\n");
    const std::string name = "in" + std::to_string(sources.size() + 1) + ".txt";
    texts.emplace_back(input.substr(0, cut));
    WriteFile(name, texts.back());
    sources.push_back(name);
    if (cut == std::string_view::npos || sources.size() == 3)
      break;
    input.remove_prefix(cut + 8);
  }

  const TRun whole = Run(sources, "a");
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
    TRun pieces = Run(sources, "b");
    Check(pieces == whole, "small reads or the exact rules decode otherwise");
  }
  for (size_t i = 0; i < sources.size(); ++i)
    Check(ReadFile(sources[i]) == texts[i], "a text changed", sources[i]);

  // One destination: written whole, or (texts of more than one file)
  // nothing at all.
  const TRun one = Run(sources, "c", "out.bin");
  if (one.Status == TDecodeStatus::TooManyFiles)
    Check(one.Written.empty(), "too many files, yet something written");
  else
    Check(one.Written.size() == (one.Files > 0 ? 1u : 0u), "one destination, other files");

  // The window's look at each text's start, and its two runs: the first
  // file into one destination, then every other beside it, never over a
  // file there.
  for (const std::string& text : texts)
    FirstFileOfText(text, size % 2 == 0);
  fs::create_directory("d");
  TDecodeJob job;
  for (const std::string& source : sources)
    job.Sources.push_back({source});
  job.Dest = "d/out.bin";
  job.FirstToDest = true;
  const TDecodeOutcome first = RunDecode(job, {});
  Check(first.Status != TDecodeStatus::TooManyFiles && first.Files <= 1,
        "the first file alone, whatever the texts hold");
  job.Dest.clear();
  job.FirstToDest = false;
  job.DestFolder = "d";
  job.All = true;
  job.SkipFirst = true;
  job.NameClash = TNameClash::Rename;
  const TDecodeOutcome others = RunDecode(job, {});
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator("d")) {
    Check(fs::is_regular_file(fs::symlink_status(entry.path())), "a name that is no plain file");
    ++files;
  }
  Check(files == static_cast<size_t>(first.Files + others.Files),
        "a file written over another, or left beside them");
  return 0;
}
