// Throughput of the codec's kernels, for every kernel set this CPU runs
// (yEnc's body decoder among them), of every way of computing CRC-32, and
// of the whole worker on a file. Bytes per second count the raw bytes
// (the decoded side) in both directions; "text" counts the encoded
// characters.
//
// Besides Google Benchmark's own flags: --worker_mib=N sets the size of the
// worker's file (default 64; the smoke test uses 1).

#include "codec/Crc32.h"
#include "codec/Format.h"
#include "codec/KernelRuns.h"
#include "codec/Kernels.h"
#include "codec/LineCodec.h"
#include "codec/YEnc.h"
#include "tests/support/YEncText.h"
#include "worker/Ombrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Kernels::TKernelSet;

constexpr size_t MiB = 1024 * 1024;
constexpr size_t LineBytes = Format::LineBytes;

std::vector<uint8_t> RandomBytes(size_t size) {
  std::mt19937_64 random(42);
  // InputSlack zero bytes past the end: the encode kernels may read them.
  std::vector<uint8_t> bytes(size + Kernels::InputSlack);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(random());
  return bytes;
}

std::array<char, 64> Alphabet(bool base64) {
  TOmbrel worker;
  base64 ? worker.FillBase64Table() : worker.FillUUTable();
  return worker.FTable;
}

Kernels::TAlphabet KernelAlphabet(bool base64) {
  return base64 ? Kernels::TAlphabet::Base64 : Kernels::TAlphabet::UU;
}

/// Body lines for size bytes, CR LF after each, as the encoder writes them:
/// full lines by the kernel, the short last one by LineCodec::EncodeLine.
/// Returns the characters written; out needs EncodedSize(size) bytes.
size_t EncodeBody(const TKernelSet& set, bool base64,
                  const std::array<char, 64>& alphabet, const uint8_t* data,
                  size_t size, char* out) {
  const size_t full = size / LineBytes;
  size_t n = set.EncodeFullLines(KernelAlphabet(base64), data, full, out);
  if (const size_t rest = size % LineBytes) {
    n += LineCodec::EncodeLine(alphabet, base64, data + full * LineBytes, rest,
                               out + n);
    out[n++] = '\r';
    out[n++] = '\n';
  }
  return n;
}

size_t EncodedSize(size_t size) {
  return (size / LineBytes + 1) * Format::MaxEncodedLine +
         Kernels::OutputSlack;
}

void SetTextRate(benchmark::State& state, size_t textBytes) {
  state.counters["text"] = benchmark::Counter(
      static_cast<double>(textBytes) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

/// One framing's inputs: 1 MiB of random bytes and its encoded body.
struct TInput {
  bool Base64;
  std::array<char, 64> Alphabet;
  std::vector<uint8_t> Data;
  std::string Text;

  /// mime: Base64 in lines of 76 characters and LF, as mail carries it.
  explicit TInput(bool base64, bool mime = false)
      : Base64(base64), Alphabet(::Alphabet(base64)), Data(RandomBytes(MiB)) {
    Text.resize(EncodedSize(MiB));
    Text.resize(EncodeBody(Kernels::Portable(), base64, Alphabet, Data.data(),
                           MiB, Text.data()));
    if (mime) {
      std::string chars;
      for (const char c : Text)
        if (c != '\r' && c != '\n')
          chars += c;
      Text.clear();
      for (size_t at = 0; at < chars.size(); at += 76)
        Text.append(chars, at, 76) += '\n';
    }
    // A run needs the byte after a line's end: the end line follows.
    Text += "end\r\n";
  }
  /// The first line, without its line end.
  std::string_view FirstLine() const {
    return std::string_view(Text).substr(0, Text.find('\r'));
  }
};

void EncodeLine(benchmark::State& state, const TKernelSet& set,
                const TInput& in) {
  char out[Format::MaxEncodedLine + Kernels::OutputSlack];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        set.EncodeFullLines(KernelAlphabet(in.Base64), in.Data.data(), 1, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LineBytes));
}

void EncodeBuffer(benchmark::State& state, const TKernelSet& set,
                  const TInput& in) {
  std::vector<char> out(EncodedSize(MiB));
  size_t written = 0;
  for (auto _ : state) {
    written = EncodeBody(set, in.Base64, in.Alphabet, in.Data.data(), MiB,
                         out.data());
    benchmark::ClobberMemory();
  }
  if (std::string_view(out.data(), written) !=
      std::string_view(in.Text).substr(0, written) ||
      written + 5 != in.Text.size())
    state.SkipWithError("encoded bytes differ from the portable set's");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MiB));
  SetTextRate(state, written);
}

void DecodeLine(benchmark::State& state, const TKernelSet& set,
                const TInput& in) {
  const Kernels::TScopedKernelSet use(set);
  const std::string_view line = in.FirstLine();
  uint8_t out[Format::MaxEncodedLine + Kernels::OutputSlack];
  size_t written = 0;
  for (auto _ : state) {
    if (in.Base64) {
      if (!LineCodec::DecodeBase64PlainLine(line, out, written))
        break;
    } else {
      written = LineCodec::DecodeUULine(line, out);
    }
    benchmark::ClobberMemory();
  }
  if (written != LineBytes || std::memcmp(out, in.Data.data(), LineBytes) != 0)
    state.SkipWithError("the line did not decode to its bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LineBytes));
  SetTextRate(state, line.size() + 2);
}

/// The decoder's exact rules for a Base64 line (no kernel involved): what
/// every line that is not plain costs.
void DecodeBase64LineExact(benchmark::State& state, const TInput& in) {
  const LineCodec::TBase64DecodeTable& table = Format::Base64DecodeTable;
  const std::string_view line = in.FirstLine();
  uint8_t out[Format::MaxEncodedLine];
  size_t written = 0;
  bool damaged = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        LineCodec::DecodeBase64Line(line, table, out, written, damaged));
    benchmark::ClobberMemory();
  }
  if (written != LineBytes || std::memcmp(out, in.Data.data(), LineBytes) != 0)
    state.SkipWithError("the line did not decode to its bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LineBytes));
  SetTextRate(state, line.size() + 2);
}

void DecodeBuffer(benchmark::State& state, const TKernelSet& set,
                  const TInput& in) {
  const auto run = in.Base64 ? set.DecodeBase64Run : set.DecodeUURun;
  // A run stops short of the room's end by a long line's bytes.
  const size_t room = MiB + 1024;
  std::vector<uint8_t> out(room);
  size_t written = 0, used = 0;
  for (auto _ : state) {
    used = run(in.Text.data(), in.Text.size(), out.data(), room, written);
    benchmark::ClobberMemory();
  }
  // The run takes every full line (a padded last line is for the exact
  // decoder).
  const size_t full = MiB - 2 * LineBytes;
  if (written < full || std::memcmp(out.data(), in.Data.data(), written) != 0)
    state.SkipWithError("the run did not decode the full lines to their bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  SetTextRate(state, used);
}

/// 1 MiB of random bytes in quoted-printable as mail programs write a
/// binary attachment: every byte but the printable ones (and "=") as "=XX",
/// lines of at most 76 characters ended by a soft break "=" LF (the last
/// too: its line end would be the boundary's).
struct TQuotedPrintableInput {
  std::vector<uint8_t> Data = RandomBytes(MiB);
  std::string Text;
  TQuotedPrintableInput() {
    std::string line;
    for (const uint8_t b : std::string_view(reinterpret_cast<const char*>(Data.data()), MiB)) {
      char piece[4] = {static_cast<char>(b)};
      size_t n = 1;
      if (b < 33 || b > 126 || b == '=') {
        std::snprintf(piece, sizeof piece, "=%02X", b);
        n = 3;
      }
      if (line.size() + n > 75) {
        Text += line + "=\n";
        line.clear();
      }
      line.append(piece, n);
    }
    Text += line + "=\n";
  }
};

/// Quoted-printable lines decoded as a mail part's reader decodes them:
/// runs, and each line a run stops before (one that starts as a boundary
/// or a "From " line might) on its own.
void DecodeQuotedPrintable(benchmark::State& state, const TKernelSet& set,
                           const TQuotedPrintableInput& in) {
  std::vector<uint8_t> out(MiB + 1024);
  const char* const end = in.Text.data() + in.Text.size();
  size_t written = 0;
  for (auto _ : state) {
    written = 0;
    for (const char* p = in.Text.data(); p < end;) {
      size_t got = 0;
      const size_t used = set.DecodeQuotedPrintableRun(
          p, static_cast<size_t>(end - p), out.data() + written, out.size() - written, got);
      written += got;
      p += used;
      if (used == 0) {
        const char* const lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* const next = lf ? lf + 1 : end;
        written += static_cast<size_t>(
            Kernels::DecodeQuotedPrintableLines(p, next, out.data() + written) - (out.data() + written));
        p = next;
      }
    }
    benchmark::ClobberMemory();
  }
  if (written != MiB || std::memcmp(out.data(), in.Data.data(), MiB) != 0)
    state.SkipWithError("the runs did not decode the text to its bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MiB));
  SetTextRate(state, in.Text.size());
}

/// The line finder over the encoded body, line by line, as the text channel
/// uses it.
void FindLineStop(benchmark::State& state, const TKernelSet& set,
                  const TInput& in) {
  const char* const begin = in.Text.data();
  const char* const end = begin + in.Text.size();
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const char* p = begin; p < end; ++lines) {
      const size_t stop = set.FindLineStop(p, static_cast<size_t>(end - p));
      p += stop + 2; // CR LF
    }
    benchmark::DoNotOptimize(lines);
  }
  if (lines != MiB / LineBytes + 2)
    state.SkipWithError("wrong number of lines found");
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * in.Text.size()));
}

/// A yEnc body of 1 MiB of random bytes, lines of 128 characters and CR
/// LF, as posts have them, then its "=yend" line.
struct TYEncInput {
  std::string Data;
  std::string Text;
  TYEncInput() {
    const std::vector<uint8_t> bytes = RandomBytes(MiB);
    Data.assign(reinterpret_cast<const char*>(bytes.data()), MiB);
    Text = YEncText::Body(Data) + "=yend size=1048576\r\n";
  }
};

/// A yEnc body decoded whole, by one set.
void DecodeYEnc(benchmark::State& state, const TKernelSet& set, const TYEncInput& in) {
  std::vector<uint8_t> out(in.Text.size() + YEnc::OutputSlack);
  size_t written = 0, used = 0;
  for (auto _ : state) {
    YEnc::TBodyState body;
    used = set.DecodeYEnc(body, in.Text.data(), in.Text.size(), out.data(), written);
    benchmark::ClobberMemory();
  }
  if (written != MiB || std::memcmp(out.data(), in.Data.data(), MiB) != 0 ||
      in.Text.compare(used, 5, "=yend") != 0)
    state.SkipWithError("the body did not decode to its bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MiB));
  SetTextRate(state, used);
}

/// A yEnc body decoded as a reader feeds it, in buffers of 64 KiB, each
/// buffer's bytes CRC'd as they come: the codec's share of a decode run.
void DecodeYEncWithCrc(benchmark::State& state, const TKernelSet& set,
                       const Crc32Impl::TCrc32& crc, const TYEncInput& in) {
  constexpr size_t Buffer = 64 * 1024;
  std::vector<uint8_t> out(Buffer + YEnc::OutputSlack);
  uint32_t sum = 0;
  for (auto _ : state) {
    YEnc::TBodyState body;
    sum = 0;
    for (size_t at = 0; at < in.Text.size() && !body.AtKeyword;) {
      size_t written = 0;
      const size_t size = std::min(Buffer, in.Text.size() - at);
      const size_t used = set.DecodeYEnc(body, in.Text.data() + at, size, out.data(), written);
      sum = crc.Update(sum, out.data(), written);
      if (used == 0 && !body.AtKeyword)
        break;
      at += used;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum != Crc32Impl::Zlib().Update(0, in.Data.data(), MiB))
    state.SkipWithError("the CRC of the decoded bytes is wrong");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MiB));
}

void Crc32Bench(benchmark::State& state, const Crc32Impl::TCrc32& way, const TYEncInput& in) {
  // Checked outside the timed loop, so that the check does not rest on
  // what the loop leaves (in the sanitizers' build it found 0 there).
  if (way.Update(0, in.Data.data(), in.Data.size()) !=
      Crc32Impl::Zlib().Update(0, in.Data.data(), in.Data.size()))
    state.SkipWithError("the CRC differs from zlib's");
  for (auto _ : state)
    benchmark::DoNotOptimize(way.Update(0, in.Data.data(), in.Data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.Data.size()));
}

/// A random source file and its UU and Base64 encodings, in a temporary
/// folder that goes when the program ends. Made on first use.
class TWorkerFiles {
public:
  explicit TWorkerFiles(size_t size) : FSize(size) {}
  ~TWorkerFiles() {
    std::error_code ignored;
    if (!FFolder.empty())
      fs::remove_all(FFolder, ignored);
  }

  size_t Size() const { return FSize; }
  const std::string& Source() { return Make(), FSource; }
  const std::string& Encoded(bool base64) {
    return Make(), base64 ? FBase64 : FUU;
  }

private:
  void Make() {
    if (!FFolder.empty())
      return;
    FFolder = fs::temp_directory_path() /
              ("ombrel-bench-" + std::to_string(::getpid()));
    fs::create_directories(FFolder);
    FSource = (FFolder / "source.bin").string();
    FUU = (FFolder / "source.uue").string();
    FBase64 = (FFolder / "source.xxe").string();

    TByteChannel file;
    file.SetPath(FSource);
    file.OpenWrite();
    const std::vector<uint8_t> block = RandomBytes(MiB);
    for (size_t left = FSize; left > 0; left -= std::min(left, MiB))
      file.WriteBlock(block.data(), std::min(left, MiB));
    file.CloseFile();

    for (const bool base64 : {false, true}) {
      TOmbrel worker;
      worker.FSourceName = FSource;
      worker.FDestName = base64 ? FBase64 : FUU;
      worker.FBase64 = base64;
      worker.Encode();
    }
  }

  size_t FSize;
  fs::path FFolder;
  std::string FSource, FUU, FBase64;
};

void WorkerEncode(benchmark::State& state, const TKernelSet& set,
                  TWorkerFiles& files, bool base64) {
  try {
    const std::string& source = files.Source();
    const Kernels::TScopedKernelSet use(set);
    for (auto _ : state) {
      TOmbrel worker;
      worker.FSourceName = source;
      worker.FDestName = "/dev/null";
      worker.FBase64 = base64;
      worker.Encode();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * files.Size()));
    SetTextRate(state, fs::file_size(files.Encoded(base64)));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void WorkerDecode(benchmark::State& state, const TKernelSet& set,
                  TWorkerFiles& files, bool base64) {
  try {
    const std::string& encoded = files.Encoded(base64);
    const Kernels::TScopedKernelSet use(set);
    for (auto _ : state) {
      TOmbrel worker;
      worker.FSourceName = encoded;
      worker.FDestName = "/dev/null";
      worker.FOnNotice = [&state](const std::string& text) {
        state.SkipWithError(text.c_str());
      };
      if (worker.Decode() == TDecodeResult::NoBeginLine)
        break;
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * files.Size()));
    SetTextRate(state, fs::file_size(encoded));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void RegisterAll(size_t workerMiB) {
  static const TInput UU(false), Base64(true), Mime(true, true);
  static const TQuotedPrintableInput QuotedPrintable;
  static TWorkerFiles Files(workerMiB * MiB);

  for (const TKernelSet* set : Kernels::AllSets()) {
    const std::string name = set->Name;
    for (const TInput* in : {&UU, &Base64}) {
      const std::string framing = in->Base64 ? "Base64" : "UU";
      const auto reg = [&](const std::string& what, auto fn) {
        return benchmark::RegisterBenchmark(
            (what + "/" + framing + "/" + name).c_str(), fn);
      };
      reg("EncodeLine", [set, in](benchmark::State& s) { EncodeLine(s, *set, *in); });
      reg("EncodeBuffer", [set, in](benchmark::State& s) { EncodeBuffer(s, *set, *in); });
      reg("DecodeLine", [set, in](benchmark::State& s) { DecodeLine(s, *set, *in); });
      reg("DecodeBuffer", [set, in](benchmark::State& s) { DecodeBuffer(s, *set, *in); });
    }
    benchmark::RegisterBenchmark(("DecodeBuffer/Base64-76/" + name).c_str(),
                                 [set](benchmark::State& s) { DecodeBuffer(s, *set, Mime); });
    benchmark::RegisterBenchmark(("DecodeBuffer/QuotedPrintable/" + name).c_str(),
                                 [set](benchmark::State& s) {
                                   DecodeQuotedPrintable(s, *set, QuotedPrintable);
                                 });
    benchmark::RegisterBenchmark(("FindLineStop/UU/" + name).c_str(),
                                 [set](benchmark::State& s) { FindLineStop(s, *set, UU); });
  }
  static const TYEncInput YEncInput;
  for (const TKernelSet* set : Kernels::AllSets()) {
    benchmark::RegisterBenchmark(("DecodeYEnc/" + std::string(set->Name)).c_str(),
                                 [set](benchmark::State& s) { DecodeYEnc(s, *set, YEncInput); });
    for (const Crc32Impl::TCrc32* crc : Crc32Impl::All())
      benchmark::RegisterBenchmark(
          ("DecodeYEncWithCrc/" + std::string(set->Name) + "/" + crc->Name).c_str(),
          [set, crc](benchmark::State& s) { DecodeYEncWithCrc(s, *set, *crc, YEncInput); });
  }
  for (const Crc32Impl::TCrc32* crc : Crc32Impl::All())
    benchmark::RegisterBenchmark(("Crc32/" + std::string(crc->Name)).c_str(),
                                 [crc](benchmark::State& s) { Crc32Bench(s, *crc, YEncInput); });
  benchmark::RegisterBenchmark("DecodeLine/Base64/exact-rules",
                               [](benchmark::State& s) { DecodeBase64LineExact(s, Base64); });

  const std::string size = std::to_string(workerMiB) + "MiB";
  for (const TKernelSet* set : Kernels::AllSets()) {
    for (const bool base64 : {false, true}) {
      const std::string tail =
          std::string(base64 ? "Base64" : "UU") + "/" + size + "/" + set->Name;
      benchmark::RegisterBenchmark(("WorkerEncode/" + tail).c_str(),
                                   [set, base64](benchmark::State& s) {
                                     WorkerEncode(s, *set, Files, base64);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("WorkerDecode/" + tail).c_str(),
                                   [set, base64](benchmark::State& s) {
                                     WorkerDecode(s, *set, Files, base64);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  size_t workerMiB = 64;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--worker_mib="))
      workerMiB = std::max<size_t>(1, std::stoul(std::string(arg.substr(13))));
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  RegisterAll(workerMiB);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
