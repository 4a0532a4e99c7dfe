// The text channel's line reader over arbitrary bytes, checked against a
// plain model of the line rules: CR LF, a lone CR and a lone LF each end a
// line; Ctrl-Z or the file's end ends the text.
//
// The first byte steers the run: its low six bits cap how many bytes each
// read of the file returns and how long a line's pieces are (0: no cap), so
// lines and CR LF pairs fall across refills and pieces; its top two bits choose how the lines are read.

#include "files/Exceptions.h"
#include "files/FileChannels.h"
#include "tests/fuzz/FuzzSupport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace FuzzSupport;

namespace {

std::vector<std::string> ModelLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size() && text[i] != '\x1a') {
    std::string line;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\x1a')
      line += text[i++];
    if (i < text.size() && text[i] == '\r') {
      ++i;
      if (i < text.size() && text[i] == '\n')
        ++i;
    } else if (i < text.size() && text[i] == '\n') {
      ++i;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string Escaped(std::string_view s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

/// A line read as the decoders read it: its start, then its pieces.
std::string ViewAndPieces(TTextChannel& channel) {
  std::string line(channel.ReadLineView());
  while (channel.LineGoesOn())
    line += channel.ReadPiece();
  return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir();
  const uint8_t control = size > 0 ? data[0] : 0;
  const std::string_view text =
      size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)
               : std::string_view();
  const size_t chunk = control & 63;
  const unsigned mode = control >> 6;

  WriteFile("text.txt", text);
  const std::vector<std::string> expected = ModelLines(text);

  std::optional<TChunkedReads> layer;
  std::optional<FileApi::TScopedFileApi> scoped;
  if (chunk != 0) {
    layer.emplace(chunk);
    scoped.emplace(*layer);
  }

  try {
    TTextChannel channel;
    channel.SetPath("text.txt");
    channel.OpenRead();
    std::vector<std::string> got;
    std::string line;
    if (mode == 0 || mode == 1) {
      // The decoders' way: ask AtEnd before each line (mode 1: twice).
      while (!channel.AtEnd() && (mode == 0 || !channel.AtEnd())) {
        if (got.size() > expected.size())
          Fail("more lines than the text holds", Escaped(text));
        if (mode == 0) {
          channel.ReadLine(line);
          got.push_back(line);
        } else {
          got.push_back(ViewAndPieces(channel));
        }
      }
    } else {
      // Read exactly as many lines as the model has, without asking AtEnd
      // (mode 3: through the view).
      for (size_t i = 0; i < expected.size(); ++i) {
        if (mode == 2) {
          channel.ReadLine(line);
          got.push_back(line);
        } else {
          got.push_back(ViewAndPieces(channel));
        }
      }
      Check(channel.AtEnd(), "not at the end after the last line", Escaped(text));
    }
    if (got != expected) {
      std::string detail = "text " + Escaped(text) + "\n";
      for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
        detail += "  line " + std::to_string(i) + ": got " +
                  (i < got.size() ? Escaped(got[i]) : "(none)") + ", want " +
                  (i < expected.size() ? Escaped(expected[i]) : "(none)") + "\n";
      Fail("lines differ from the model", detail);
    }
    // At the end the channel stays there: empty lines, no failure.
    for (int i = 0; i < 2; ++i) {
      channel.ReadLine(line);
      Check(line.empty() && channel.AtEnd(), "a read past the end gave text",
            Escaped(text));
    }
    channel.CloseFile();
  } catch (const Exception& e) {
    Fail("the channel failed on a readable file", e.what());
  }
  return 0;
}
