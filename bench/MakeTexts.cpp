// Makes the texts the benchmarks decode, from a file, streaming (a 1 GiB
// file takes no more memory than a small one):
//
//   ombrel-bench-texts yenc SRC DEST NAME [PART_BYTES]   yEnc, one post or parts
//   ombrel-bench-texts xx SRC DEST NAME                  xxencode, begin to end
//
// NAME is the file's name in the text.
//
// yEnc lines are 128 characters, CR LF, the critical characters escaped as
// the common encoders do; parts carry "=ypart" and both CRC-32s.

#include "codec/Crc32.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ombrel-bench-texts: %s\n", what.c_str());
  std::exit(1);
}

std::FILE* Open(const char* path, const char* mode) {
  std::FILE* f = std::fopen(path, mode);
  if (!f)
    Die(std::string("cannot open ") + path);
  return f;
}

/// Reads the whole source once for its size and CRC-32.
void Measure(const char* path, uint64_t& size, uint32_t& crc) {
  std::FILE* in = Open(path, "rb");
  std::vector<char> block(1 << 20);
  size = 0;
  crc = 0;
  while (const size_t got = std::fread(block.data(), 1, block.size(), in)) {
    size += got;
    crc = Crc32(crc, block.data(), got);
  }
  std::fclose(in);
}

/// yEnc body lines for bytes.
void YEncBody(std::FILE* out, const unsigned char* data, size_t size) {
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i] + 42);
    const bool edge = line.empty() || line.size() >= 127 || i + 1 == size;
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (edge && (c == ' ' || c == '\t')) ||
        (line.empty() && c == '.')) {
      line += '=';
      line += static_cast<char>(c + 64);
    } else {
      line += static_cast<char>(c);
    }
    if (line.size() >= 128 || i + 1 == size) {
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      line.clear();
    }
  }
}

void YEnc(const char* source, const char* dest, const std::string& name, uint64_t partBytes) {
  uint64_t size = 0;
  uint32_t crc = 0;
  Measure(source, size, crc);
  std::FILE* in = Open(source, "rb");
  std::FILE* out = Open(dest, "wb");
  if (partBytes == 0) {
    std::fprintf(out, "=ybegin line=128 size=%llu name=%s\r\n", (unsigned long long)size,
                 name.c_str());
    std::vector<unsigned char> block(1 << 20);
    while (const size_t got = std::fread(block.data(), 1, block.size(), in))
      YEncBody(out, block.data(), got);
    std::fprintf(out, "=yend size=%llu crc32=%08x\r\n", (unsigned long long)size, crc);
  } else {
    const uint64_t total = (size + partBytes - 1) / partBytes;
    std::vector<unsigned char> part(partBytes);
    for (uint64_t k = 0; k < total; ++k) {
      const size_t got = std::fread(part.data(), 1, part.size(), in);
      std::fprintf(out,
                   "=ybegin part=%llu total=%llu line=128 size=%llu name=%s\r\n"
                   "=ypart begin=%llu end=%llu\r\n",
                   (unsigned long long)(k + 1), (unsigned long long)total,
                   (unsigned long long)size, name.c_str(),
                   (unsigned long long)(k * partBytes + 1), (unsigned long long)(k * partBytes + got));
      YEncBody(out, part.data(), got);
      std::fprintf(out, "=yend size=%llu part=%llu pcrc32=%08x crc32=%08x\r\n",
                   (unsigned long long)got, (unsigned long long)(k + 1),
                   Crc32(0, part.data(), got), crc);
    }
  }
  std::fclose(in);
  if (std::fclose(out) != 0)
    Die("cannot write the text");
}

void XX(const char* source, const char* dest, const std::string& name) {
  static constexpr char Chars[] =
      "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::FILE* in = Open(source, "rb");
  std::FILE* out = Open(dest, "wb");
  std::fprintf(out, "begin 644 %s\r\n", name.c_str());
  unsigned char data[45];
  for (;;) {
    const size_t n = std::fread(data, 1, sizeof data, in);
    std::string line(1, Chars[n]);
    for (size_t i = 0; i < n; i += 3) {
      const unsigned v = unsigned{data[i]} << 16 | (i + 1 < n ? unsigned{data[i + 1]} << 8 : 0u) |
                         (i + 2 < n ? unsigned{data[i + 2]} : 0u);
      for (int shift = 18; shift >= 0; shift -= 6)
        line += Chars[v >> shift & 63];
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    if (n < sizeof data) {
      if (n > 0)
        std::fputs("+\r\n", out);
      break;
    }
  }
  std::fputs("end\r\n", out);
  std::fclose(in);
  if (std::fclose(out) != 0)
    Die("cannot write the text");
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "yenc" && (argc == 5 || argc == 6))
    YEnc(argv[2], argv[3], argv[4], argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 0);
  else if (mode == "xx" && argc == 5)
    XX(argv[2], argv[3], argv[4]);
  else
    Die("usage: ombrel-bench-texts yenc SRC DEST NAME [PART_BYTES] | xx SRC DEST NAME");
  return 0;
}
