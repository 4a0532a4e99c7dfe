#pragma once

// The codec's inner loops, in a portable form and, where the CPU has them,
// in SIMD forms chosen once at start-up. Every form gives the same bytes;
// tests and benchmarks can force the portable one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YEnc {
struct TBodyState;
}

namespace Kernels {

/// Room a kernel may write past the bytes it produces.
inline constexpr size_t OutputSlack = 16;
/// Bytes a kernel may read past the input it is given (encoding only: the
/// worker's own block buffer carries them).
inline constexpr size_t InputSlack = 16;

enum class TAlphabet { UU, Base64 };

struct TKernelSet {
  const char* Name;
  /// Index of the first CR, LF or Ctrl-Z in data, or size when none.
  size_t (*FindLineStop)(const char* data, size_t size);
  /// Decodes groups of four UU characters (every byte is a character) into
  /// three bytes each; out needs 3 * groups + OutputSlack bytes.
  void (*DecodeUUGroups)(const char* in, size_t groups, uint8_t* out);
  /// The same for the Base64 alphabet; false when a character is not one
  /// of its 64 (out is then garbage).
  bool (*DecodeBase64Groups)(const char* in, size_t groups, uint8_t* out);
  /// Encodes lineCount lines of 45 bytes, each as (UU) the count character
  /// "M" and 60 characters, or (Base64) 60 characters, then CR LF. Reads up
  /// to InputSlack bytes past the data; returns the characters written.
  size_t (*EncodeFullLines)(TAlphabet alphabet, const uint8_t* data,
                            size_t lineCount, char* out);
  /// Decodes the leading run of plain UU data lines in text (each with all
  /// the characters its count needs, its line end and the byte after it in
  /// text) into out, which has room bytes. Returns the text consumed and
  /// puts the bytes decoded in written.
  size_t (*DecodeUURun)(const char* text, size_t size, uint8_t* out,
                        size_t room, size_t& written);
  /// The same for plain Base64 lines: whole groups of alphabet characters.
  size_t (*DecodeBase64Run)(const char* text, size_t size, uint8_t* out,
                            size_t room, size_t& written);
  /// Decodes a yEnc body, as YEnc::DecodeBody says (out needs size +
  /// YEnc::OutputSlack bytes).
  size_t (*DecodeYEnc)(YEnc::TBodyState& state, const char* text, size_t size,
                       uint8_t* out, size_t& written);
  /// DecodeBase64Groups for the xxencode alphabet.
  bool (*DecodeXXGroups)(const char* in, size_t groups, uint8_t* out);
  /// DecodeUURun for xxencode lines.
  size_t (*DecodeXXRun)(const char* text, size_t size, uint8_t* out, size_t room,
                        size_t& written);
  /// Decodes the leading run of quoted-printable lines in text that
  /// QuotedPrintableRunEnd (KernelRuns.h) finds, line ends and all, as
  /// DecodeQuotedPrintableLines does, into out, which has room bytes.
  /// Returns the text consumed and puts the bytes decoded in written.
  size_t (*DecodeQuotedPrintableRun)(const char* text, size_t size, uint8_t* out,
                                     size_t room, size_t& written);
};

/// The portable set: plain C++, on every CPU.
const TKernelSet& Portable();
/// The portable set without runs: every line goes through the decoders'
/// exact line-by-line rules. The reference the fast paths are held to.
const TKernelSet& Exact();

// The choice of the set in use (KernelChoice.cpp).

/// The set in use: the widest the CPU runs, unless another was put in use
/// (by Use or TScopedKernelSet, or the portable one by the environment
/// variable OMBREL_PORTABLE=1).
const TKernelSet& Active();
/// The SIMD sets this CPU runs, widest first (none on another CPU or build).
std::vector<const TKernelSet*> SimdSets();
/// Every set this CPU runs, the portable one last.
std::vector<const TKernelSet*> AllSets();
/// Puts a set in use for the runs that start afterwards (benchmarks).
void Use(const TKernelSet& set);

/// Puts a set in use for its lifetime, then the one that was (tests).
class TScopedKernelSet {
public:
  explicit TScopedKernelSet(const TKernelSet& set);
  ~TScopedKernelSet();
  TScopedKernelSet(const TScopedKernelSet&) = delete;
  TScopedKernelSet& operator=(const TScopedKernelSet&) = delete;

private:
  const TKernelSet& FPrevious;
};

} // namespace Kernels
