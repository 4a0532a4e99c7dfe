#include "codec/LineCodec.h"

#include "codec/Kernels.h"

#include <cstring>

namespace LineCodec {

void TBeginLineParser::Feed(std::string_view piece) {
  // "begin" or "begin-base64", one or more spaces, a mode of octal digits,
  // then the line's end or one space and the name.
  constexpr std::string_view Keyword = "begin-base64";
  constexpr size_t UULength = 5; // "begin"
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    switch (FState) {
    case TState::Keyword:
      if (FMatched == UULength || FMatched == Keyword.size()) {
        if (c == ' ') {
          FBegin.Base64 = FMatched == Keyword.size();
          FState = TState::Spaces;
        } else if (FMatched == UULength && c == '-') {
          ++FMatched;
        } else {
          FState = TState::Rejected; // "beginx", "begin-base64x"
        }
      } else if (c == Keyword[FMatched]) {
        ++FMatched;
      } else {
        FState = TState::Rejected;
      }
      break;
    case TState::Spaces:
      if (c >= '0' && c <= '7') {
        FBegin.Permissions = unsigned(c - '0');
        FState = TState::Mode;
      } else if (c != ' ') {
        FState = TState::Rejected; // no mode: "begin the download"
      }
      break;
    case TState::Mode:
      if (c >= '0' && c <= '7')
        FBegin.Permissions = (FBegin.Permissions * 8 + unsigned(c - '0')) & 0777;
      else if (c == ' ')
        FState = TState::Name;
      else
        FState = TState::Rejected; // "begin 644x", "begin 649 x"
      break;
    case TState::Name: {
      const std::string_view rest = piece.substr(i);
      const size_t room = MaxName - FBegin.Name.size();
      FBegin.Name.append(rest.substr(0, room));
      FBegin.NameTooLong = FBegin.NameTooLong || rest.size() > room;
      return;
    }
    case TState::Rejected:
      return;
    }
  }
}

std::optional<TBeginLine> TBeginLineParser::Finish() {
  if (FState != TState::Mode && FState != TState::Name)
    return std::nullopt;
  return std::move(FBegin);
}

std::optional<TBeginLine> ParseBeginLine(std::string_view line) {
  TBeginLineParser parser;
  parser.Feed(line);
  return parser.Finish();
}

bool IsEndLine(std::string_view line) {
  return line.starts_with("end") &&
         line.find_first_not_of(" \t", 3) == std::string_view::npos;
}

size_t EncodeLine(const std::array<char, 64>& alphabet, bool base64,
                  const uint8_t* data, size_t size, char* out) {
  char* const start = out;
  if (!base64)
    *out++ = alphabet[size & 63];
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *out++ = alphabet[b2 & 63];
  }
  if (size - i == 1) {
    const uint8_t b0 = data[i];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[(b0 & 3) << 4];
    if (base64) {
      *out++ = '=';
      *out++ = '=';
    }
  } else if (size - i == 2) {
    const uint8_t b0 = data[i], b1 = data[i + 1];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = alphabet[(b1 & 15) << 2];
    if (base64)
      *out++ = '=';
  }
  return static_cast<size_t>(out - start);
}

using Format::UUValue;

size_t DecodeUULine(std::string_view line, uint8_t* out) {
  const size_t count = UUValue(line[0]);
  const size_t groups = (count + 2) / 3;
  const char* p = line.data() + 1;
  if (line.size() >= 1 + 4 * groups) {
    // Every character the count needs is there. The kernel decodes whole
    // groups; the bytes of a last group beyond the count are not counted.
    Kernels::Active().DecodeUUGroups(p, groups, out);
    return count;
  }
  // The line is shorter than its count says: a character it lacks counts as
  // 0, as a trailing space that a mail transport stripped would.
  const char* const end = line.data() + line.size();
  const auto at = [&](size_t k) { return p + k < end ? UUValue(p[k]) : 0u; };
  size_t n = count;
  for (; n > 0; p += 4) {
    const unsigned a = at(0), b = at(1), c = at(2), d = at(3);
    *out++ = static_cast<uint8_t>(a << 2 | b >> 4);
    if (n >= 2)
      *out++ = static_cast<uint8_t>(b << 4 | c >> 2);
    if (n >= 3)
      *out++ = static_cast<uint8_t>(c << 6 | d);
    n = n >= 3 ? n - 3 : 0;
  }
  return count;
}

size_t DecodeXXLine(std::string_view line, uint8_t* out) {
  const auto value = [](char c) { return unsigned{Format::XXValues[static_cast<unsigned char>(c)]}; };
  const size_t count = value(line[0]);
  const char* p = line.data() + 1;
  const char* const end = line.data() + line.size();
  // A character the line lacks counts as 0, as in UU.
  const auto at = [&](size_t k) { return p + k < end ? value(p[k]) : 0u; };
  for (size_t n = count; n > 0; p += 4) {
    const unsigned a = at(0), b = at(1), c = at(2), d = at(3);
    *out++ = static_cast<uint8_t>(a << 2 | b >> 4);
    if (n >= 2)
      *out++ = static_cast<uint8_t>(b << 4 | c >> 2);
    if (n >= 3)
      *out++ = static_cast<uint8_t>(c << 6 | d);
    n = n >= 3 ? n - 3 : 0;
  }
  return count;
}

namespace {
/// A blank or CR that a line's groups may stand among without harm.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
} // namespace

TBase64Line DecodeBase64Line(std::string_view line,
                             const TBase64DecodeTable& table, uint8_t* out,
                             size_t& written, bool& damaged) {
  written = 0;
  // The common Unix encoders end their Base64 with a "====" line; what
  // follows it (a signature, another block) is not data.
  if (IsEndLine(line) || line.starts_with("===="))
    return TBase64Line::EndLine;
  const size_t len = line.size();
  if (len <= 2)
    return TBase64Line::Continue;

  // Characters outside the table count as 127, like those it marks so.
  const auto value = [&](size_t i) -> unsigned {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const unsigned at = c - Format::Base64TableFirst;
    return at < table.size() ? table[at] : 127u;
  };
  // A character the line lacks acts as "=": a group cut short by the line's
  // end gives the bytes its characters complete and ends the data.
  const auto isPad = [&](size_t i) { return i >= len || line[i] == '='; };

  // Positions below count from 0.
  size_t i = 0;
  while (value(i) >= 64 && i + 1 < len) {
    if (line[i] == Format::LF || line[i] == '=')
      return TBase64Line::EndNow;
    ++i;
  }
  if (i + 1 == len)
    return TBase64Line::Continue;

  bool stop = false;   // the data ends after this line
  bool padded = false; // an "=" of the text, not the line's end, said so
  while (i + 1 < len) {
    const unsigned a = value(i);
    if (a == 127) {
      damaged = damaged || !IsBlank(line[i]);
      ++i;
      continue;
    }
    if (a == 64)
      return TBase64Line::EndNow;
    const unsigned b = value(i + 1);
    const unsigned c = i + 2 < len ? value(i + 2) : 64u;
    // A character outside the alphabet inside a group spoils its bytes.
    damaged = damaged || b >= 64 || (c == 127) ||
              (i + 3 < len && c < 64 && value(i + 3) == 127);
    out[written++] = static_cast<uint8_t>(a << 2 | b >> 4);
    if (isPad(i + 2)) {
      stop = true;
      padded = padded || i + 2 < len;
      i += 3;
      continue;
    }
    out[written++] = static_cast<uint8_t>(b << 4 | c >> 2);
    if (isPad(i + 3)) {
      stop = true;
      padded = padded || i + 3 < len;
      i += 3;
      continue;
    }
    out[written++] = static_cast<uint8_t>(c << 6 | value(i + 3));
    i += 4;
  }
  if (!stop)
    return TBase64Line::Continue;
  return padded ? TBase64Line::StopAfterLine : TBase64Line::CutAfterLine;
}

size_t TBase64LineDecoder::Feed(std::string_view piece, uint8_t* out) {
  if (FPhase == TPhase::Done)
    return 0;
  size_t written = 0;
  if (FEndCandidate) {
    for (size_t k = 0; k < piece.size() && FEndCandidate; ++k) {
      const uint64_t at = FSeen + k;
      FEndCandidate = at < 3 ? piece[k] == "end"[at] : piece[k] == ' ' || piece[k] == '\t';
    }
    if (!FEndCandidate) {
      // Not an end line after all: what its start gave is data.
      std::memcpy(out, FDeferred, FDeferredCount);
      written = FDeferredCount;
      FDeferredCount = 0;
    }
  }
  FSeen += piece.size();
  // Only the characters not yet stepped over are kept: at most 3 of them.
  FWindow.erase(0, static_cast<size_t>(FPos - FBase));
  FBase = FPos;
  FWindow.append(piece);
  return written + Run(false, out + written);
}

TBase64Line TBase64LineDecoder::Finish(uint8_t* out, size_t& written) {
  written = 0;
  if (FPhase != TPhase::Done)
    written = Run(true, out);
  if (FEndCandidate && FSeen >= 3) {
    FDamaged = false; // what looked like groups was the end line
    return written = 0, TBase64Line::EndLine;
  }
  std::memcpy(out + written, FDeferred, FDeferredCount);
  written += FDeferredCount;
  FDeferredCount = 0;
  if (FPhase == TPhase::Done)
    return FResult;
  if (!FStop)
    return TBase64Line::Continue;
  return FPadded ? TBase64Line::StopAfterLine : TBase64Line::CutAfterLine;
}

size_t TBase64LineDecoder::Run(bool final, uint8_t* out) {
  uint8_t* const start = out;
  const uint64_t avail = FBase + FWindow.size();
  const uint64_t len = final ? avail : UINT64_MAX;
  const auto ch = [&](uint64_t k) { return FWindow[static_cast<size_t>(k - FBase)]; };
  const auto isPad = [&](uint64_t k) { return k >= len || ch(k) == '='; };
  // A step looks at up to four characters: before the line's end, only
  // when all four are there.
  const auto canStep = [&] { return final || FPos + 3 < avail; };
  const auto emit = [&](unsigned v) {
    if (FEndCandidate)
      FDeferred[FDeferredCount++] = static_cast<uint8_t>(v);
    else
      *out++ = static_cast<uint8_t>(v);
  };
  const auto done = [&](TBase64Line result) {
    FPhase = TPhase::Done;
    FResult = result;
  };

  if (FPhase == TPhase::Start) {
    if (!final && avail < 4)
      return 0;
    if (avail >= 4 && FWindow.compare(0, 4, "====") == 0) {
      done(TBase64Line::EndLine);
      return 0;
    }
    if (final && len <= 2) {
      done(TBase64Line::Continue);
      return 0;
    }
    FPhase = TPhase::Skip;
  }
  if (FPhase == TPhase::Skip) {
    while (canStep() && FPos + 1 < len && Value(FPos) >= 64) {
      if (ch(FPos) == '\n' || ch(FPos) == '=') {
        done(TBase64Line::EndNow);
        return 0;
      }
      ++FPos;
    }
    if (final && FPos + 1 == len) {
      done(TBase64Line::Continue);
      return 0;
    }
    if (!canStep())
      return 0;
    FPhase = TPhase::Groups;
  }
  const auto groups = Kernels::Active().DecodeBase64Groups;
  uint64_t scalarUntil = 0;
  while (FPos + 1 < len && canStep()) {
    if (!FEndCandidate && FPos >= scalarUntil && avail - FPos >= 4 * 64 + 4) {
      // Whole groups of alphabet characters: the kernel, 64 at a time;
      // where it finds another character, the rules step by step.
      if (groups(&FWindow[static_cast<size_t>(FPos - FBase)], 64, out)) {
        out += 3 * 64;
        FPos += 4 * 64;
        continue;
      }
      scalarUntil = FPos + 4 * 64;
    }
    const unsigned a = Value(FPos);
    if (a == 127) {
      FDamaged = FDamaged || !IsBlank(ch(FPos));
      ++FPos;
      continue;
    }
    if (a == 64) {
      done(TBase64Line::EndNow);
      break;
    }
    const unsigned b = Value(FPos + 1);
    const unsigned c = FPos + 2 < len ? Value(FPos + 2) : 64u;
    FDamaged = FDamaged || b >= 64 || c == 127 ||
               (FPos + 3 < len && c < 64 && Value(FPos + 3) == 127);
    emit(a << 2 | b >> 4);
    if (isPad(FPos + 2)) {
      FStop = true;
      FPadded = FPadded || FPos + 2 < len;
      FPos += 3;
      continue;
    }
    emit((b << 4 | c >> 2) & 0xFF);
    if (isPad(FPos + 3)) {
      FStop = true;
      FPadded = FPadded || FPos + 3 < len;
      FPos += 3;
      continue;
    }
    emit((c << 6 | Value(FPos + 3)) & 0xFF);
    FPos += 4;
  }
  return static_cast<size_t>(out - start);
}

bool DecodeBase64PlainLine(std::string_view line, uint8_t* out,
                           size_t& written) {
  written = 0;
  const size_t len = line.size();
  if (len == 0 || len % 4 != 0 ||
      !Kernels::Active().DecodeBase64Groups(line.data(), len / 4, out))
    return false;
  written = len / 4 * 3;
  return true;
}

} // namespace LineCodec
