// A whole decode run over any mail: the input, as a message (a multipart
// header goes before an input that does not start as mail), every
// attachment written under the name the mail gives. The run must end in a
// status and never fail in a way it does not say; the same run with the
// exact line-by-line rules and the text read in small pieces must write the
// same files and say the same; the text stays as it was.

#include "codec/Kernels.h"
#include "codec/Mime.h"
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
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!Mime::LooksLikeMail(text))
    text = "Content-Type: multipart/mixed; boundary=b\n\n" + text;
  WriteFile("mail.eml", text);

  const TRun whole = Run({"mail.eml"}, "a");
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
    const TRun pieces = Run({"mail.eml"}, "b");
    Check(pieces == whole, "small reads or the exact rules decode otherwise");
  }
  Check(ReadFile("mail.eml") == text, "the text changed");
  return 0;
}
