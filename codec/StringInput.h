#pragma once

// A text held in memory as a decoder reads it: the start of a file that the
// window looks at to propose a name, read by the same scanner as a decode.

#include "codec/Format.h"
#include "codec/TextInput.h"

#include <string_view>

namespace Decoding {

/// The lines of a string by the text channel's rules (CR LF, a lone CR or
/// a lone LF end a line; a Ctrl-Z stops the text), each line whole.
class TStringInput final : public ITextInput {
public:
  explicit TStringInput(std::string_view text) : FText(text) {}

  std::string_view ReadLineView() override {
    if (AtEnd())
      return {};
    const size_t stop = std::min(FText.find_first_of(Stops, FPos), FText.size());
    const std::string_view line = FText.substr(FPos, stop - FPos);
    FPos = stop;
    if (FPos < FText.size() && FText[FPos] != Format::CtrlZ)
      FPos += FText[FPos] == Format::CR && FPos + 1 < FText.size() &&
                      FText[FPos + 1] == Format::LF
                  ? 2
                  : 1;
    return line;
  }
  bool LineGoesOn() const override { return false; }
  std::string_view ReadPiece() override { return {}; }
  bool SkipRestOfLine() override { return true; }
  size_t SkipLineEnds() override {
    const size_t from = FPos;
    while (FPos < FText.size() && (FText[FPos] == Format::CR || FText[FPos] == Format::LF))
      ++FPos;
    return FPos - from;
  }
  bool AtEnd() override { return FPos >= FText.size() || FText[FPos] == Format::CtrlZ; }
  bool AtStart() const override { return FPos == 0; }
  bool ResumeAfterCtrlZ() override {
    const size_t other = FText.find_first_not_of(Format::CtrlZ, FPos);
    if (other == std::string_view::npos)
      return false;
    const size_t end = FText.find_first_of("\r\n", FPos);
    FPos = end == std::string_view::npos ? FText.size() : end;
    SkipLineEnds();
    return FPos < FText.size();
  }
  std::string_view Buffered() override { return FText.substr(FPos); }
  void Consume(size_t size) override { FPos += size; }
  std::string_view RawBytes() override { return FText.substr(FPos); }
  bool RawMore() override { return false; }

private:
  static constexpr char Stops[] = {Format::CR, Format::LF, Format::CtrlZ, '\0'};
  std::string_view FText;
  size_t FPos = 0;
};

} // namespace Decoding
