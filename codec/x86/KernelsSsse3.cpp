// The SSSE3 kernel set, 16 characters at a time.
#include "codec/x86/KernelsX86.h"

OMBREL_TARGET_BEGIN("ssse3")

// Inside the region, so that the kernels are built for SSSE3 too.
#include "codec/x86/KernelsSimd.h"

namespace Kernels {

namespace {

struct TSsse3 {
  using T = __m128i;
  static constexpr const char* Name = "ssse3";
  static constexpr size_t Width = 16;

  static T Load(const void* p) { return _mm_loadu_si128(static_cast<const T*>(p)); }
  static void Store(void* p, T x) { _mm_storeu_si128(static_cast<T*>(p), x); }
  static T Set1(char c) { return _mm_set1_epi8(c); }
  static T Set1x32(int v) { return _mm_set1_epi32(v); }
  static T Lanes(__m128i table) { return table; }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
  static T Add8(T a, T b) { return _mm_add_epi8(a, b); }
  static T Sub8(T a, T b) { return _mm_sub_epi8(a, b); }
  static T Eq8(T a, T b) { return _mm_cmpeq_epi8(a, b); }
  static T Gt8(T a, T b) { return _mm_cmpgt_epi8(a, b); }
  static T SubsU8(T a, T b) { return _mm_subs_epu8(a, b); }
  static T Shuffle8(T table, T index) { return _mm_shuffle_epi8(table, index); }
  static T MAddUbs16(T a, T b) { return _mm_maddubs_epi16(a, b); }
  static T MAdd16(T a, T b) { return _mm_madd_epi16(a, b); }
  static T MulHiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
  static T MulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  static T Nibbles(T x) { return And(_mm_srli_epi32(x, 4), Set1(0x0F)); }
  static uint64_t Mask(T x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); }
  static bool IsZero(T x) { return Mask(Eq8(x, Set1(0))) == 0xFFFF; }
  static T Compact(T x) { return x; }
  static T LoadSplit(const uint8_t* p) { return Load(p); }
  static __m128i Lane(T x, size_t) { return x; }
  static T Join(const __m128i* lanes) { return lanes[0]; }
  static T ExpandBits(uint32_t m) {
    const T bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const T bytes = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(m)),
                                     _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    return _mm_cmpeq_epi8(_mm_and_si128(bytes, bits), bits);
  }
};

} // namespace

} // namespace Kernels

OMBREL_TARGET_END

const Kernels::TKernelSet& Kernels::Ssse3Kernels() { return TSimdKernels<TSsse3>::Set; }
