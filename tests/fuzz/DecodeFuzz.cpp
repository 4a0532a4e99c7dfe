// Decode on arbitrary text, twice: once into a fixed destination, once with
// none, so the begin line names the file (written in the work folder), with
// the text read in small pieces. Both runs must agree, the source must stay
// as it was, a fixed destination must never fail, and a name from the text
// must stay a plain file in the work folder. A third run with the exact
// line-by-line rules (no fast paths) must give the same bytes and notices.
// A plain model of the begin line says which line that is, its format, its
// name and the permissions of the files the runs create.

#include "files/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "codec/Kernels.h"
#include "codec/Mime.h"
#include "worker/Ombrel.h"

#include <climits>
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

struct TModelBegin {
  bool Base64 = false;
  unsigned Permissions = 0;
  std::string Name;
};

/// The first begin line of a text, found the slow and obvious way: lines
/// end at CR LF, CR or LF; a Ctrl-Z ends its line, and the search goes on
/// after the line end that follows it; a byte-order mark at the text's start
/// is dropped. A begin line is the word "begin" or "begin-base64", spaces, a
/// mode made only of octal digits, then nothing or one space and the name.
std::optional<TModelBegin> ModelBeginLine(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  while (!text.empty()) {
    const size_t stop = text.find_first_of("\r\n\x1a");
    const std::string_view line = text.substr(0, stop);
    if (stop != std::string_view::npos && text[stop] == '\x1a') {
      const size_t end = text.find_first_of("\r\n", stop);
      text.remove_prefix(end == std::string_view::npos ? text.size()
                         : text.substr(end, 2) == "\r\n"  ? end + 2
                                                          : end + 1);
    } else {
      text.remove_prefix(stop == std::string_view::npos ? text.size()
                         : text.substr(stop, 2) == "\r\n" ? stop + 2
                                                          : stop + 1);
    }
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    if (space == std::string_view::npos || (word != "begin" && word != "begin-base64"))
      continue;
    const size_t modeAt = line.find_first_not_of(' ', space);
    if (modeAt == std::string_view::npos)
      continue;
    const size_t modeEnd = std::min(line.find(' ', modeAt), line.size());
    const std::string_view mode = line.substr(modeAt, modeEnd - modeAt);
    if (mode.find_first_not_of("01234567") != std::string_view::npos)
      continue;
    TModelBegin begin;
    begin.Base64 = word == "begin-base64";
    const std::string digits(mode.substr(mode.size() - std::min<size_t>(mode.size(), 3)));
    begin.Permissions = static_cast<unsigned>(std::stoul(digits, nullptr, 8));
    if (modeEnd < line.size())
      begin.Name = line.substr(modeEnd + 1);
    return begin;
  }
  return std::nullopt;
}

/// Checks a file the run created against the begin line's permissions and
/// makes it readable for the checks that follow. Windows keeps no
/// permission bits: a mode read is not applied there.
void CheckCreatedMode(const std::string& path, const TModelBegin& begin) {
#ifdef _WIN32
  (void)begin;
  Check(Permissions(path).has_value(), "a created file is not there", path);
#else
  const auto mode = Permissions(path);
  Check(mode == (begin.Permissions & ~Umask()),
        "a created file has other permissions than the begin line's", path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::add);
#endif
}

/// Whether the system refuses a name from a begin line that the rules let
/// through: the source itself under that name (on Windows also by another
/// case or its short name), or a name too long for one path part.
bool SystemRefuses(const std::string& name, const std::string& source) {
  std::error_code ec;
  const fs::path path = NameRules::NativePath(name);
  if (fs::equivalent(path, NameRules::NativePath(source), ec))
    return true;
#ifdef _WIN32
  return path.native().size() > 255;
#else
  return name.size() > NAME_MAX;
#endif
}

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
  const std::optional<TModelBegin> model = ModelBeginLine(text);

  // Into a fixed destination, whole reads.
  TOmbrel fixed;
  fixed.FSourceName = source;
  fixed.FDestName = "out.bin";
  const TOutcome first = RunDecode(fixed);
  Check(!first.Failed, "decoding into a plain file failed", first.Message);
  Check(ReadFile(source) == text, "the source changed");
  Check(first.Found == fs::exists("out.bin"),
        "the destination exists exactly when a block was found");
  Check(first.Found || first.Notices >= 1, "no block but no notice");
  // The model knows begin lines only: a yEnc block may come first, a text
  // that starts as mail is read by the mail reader's rules (its header
  // lines end at LF or CR LF only; the mime target models those), and a
  // text of Base64 alone is a file when a destination is named.
  const bool noModel = text.find("=ybegin") != std::string_view::npos ||
                    Mime::LooksLikeMail(text);
  const bool plain = first.Found && !model && !noModel;
  if (plain)
    Check(text.substr(0, text.find('\x1a'))
                  .find_first_not_of("\xEF\xBB\xBF\r\n \tABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "abcdefghijklmnopqrstuvwxyz0123456789+/=") ==
              std::string_view::npos,
          "a file from a text that is neither framed nor Base64 alone");
  Check(noModel || plain || first.Found == model.has_value(), "the begin line is not the model's");
  const bool framed = first.Found && !noModel && !plain;
  std::optional<std::string> decoded;
  if (framed) {
    Check(fixed.FBase64 == model->Base64, "the format is not the begin line's");
    CheckCreatedMode("out.bin", *model);
  }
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
    if (reference.Found && framed)
      CheckCreatedMode("exact.bin", *model);
    Check(reference.Found == first.Found &&
              (!reference.Found || ReadFile("exact.bin") == decoded),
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
  if (noModel || plain) {
    // No model of those names here (the scanner's own fuzz target runs
    // them): a file written is a plain one in the work folder.
    for (const std::string& name : WorkDirNames())
      Check(fs::is_regular_file(fs::symlink_status(NameRules::NativePath(name))),
            "a name that is no plain file", name);
    return 0;
  }
  // The name is everything after the mode's one space, without the blanks
  // at its end, its last part only. (On Windows read in the ANSI code page
  // when it is not UTF-8, and with the names Windows treats specially
  // refused.)
  std::string modelName = model ? NameRules::FromBeginLine(model->Name) : std::string();
  modelName.erase(modelName.find_last_not_of(" \t") + 1);
  modelName = TOmbrel::BeginLineName(modelName);
  const bool usable = !modelName.empty() && modelName != "." && modelName != ".." &&
                      modelName.find_first_of(std::string_view("\0\r\n", 3)) ==
                          std::string::npos
#ifdef _WIN32
                      && !NameRules::IsSpecialOnWindows(modelName)
#endif
      ;
  if (second.Failed) {
    // A refused name creates nothing. Besides a name that is no file name,
    // only the source's own and one too long for the system fail.
    Check(first.Found, "failed without a begin line", second.Message);
    Check(!usable || SystemRefuses(modelName, source), "a usable name failed",
          second.Message);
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
  Check(usable && name == modelName, "the name is not the begin line's", name);
  CheckCreatedMode(name, *model);
  Check(!name.empty() && name != "." && name != ".." &&
            name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
        "the name from the begin line is not a plain file name", name);
  Check(fs::is_regular_file(fs::symlink_status(NameRules::NativePath(name))),
        "the named output is not a regular file", name);
  Check(ReadFile(name) == decoded, "the named output differs from the fixed one",
        name);
  return 0;
}
