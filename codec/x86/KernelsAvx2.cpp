// The AVX2 kernel set, 32 characters at a time.
#include "codec/x86/KernelsX86.h"

OMBREL_TARGET_BEGIN("avx2")

// Inside the region, so that the kernels are built for AVX2 too.
#include "codec/x86/KernelsSimd.h"

namespace Kernels {

namespace {

struct TAvx2 {
  using T = __m256i;
  static constexpr const char* Name = "avx2";
  static constexpr size_t Width = 32;

  static T Load(const void* p) { return _mm256_loadu_si256(static_cast<const T*>(p)); }
  static void Store(void* p, T x) { _mm256_storeu_si256(static_cast<T*>(p), x); }
  static T Set1(char c) { return _mm256_set1_epi8(c); }
  static T Set1x32(int v) { return _mm256_set1_epi32(v); }
  static T Lanes(__m128i table) { return _mm256_broadcastsi128_si256(table); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
  static T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
  static T Sub8(T a, T b) { return _mm256_sub_epi8(a, b); }
  static T Eq8(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
  static T Gt8(T a, T b) { return _mm256_cmpgt_epi8(a, b); }
  static T SubsU8(T a, T b) { return _mm256_subs_epu8(a, b); }
  static T Shuffle8(T table, T index) { return _mm256_shuffle_epi8(table, index); }
  static T MAddUbs16(T a, T b) { return _mm256_maddubs_epi16(a, b); }
  static T MAdd16(T a, T b) { return _mm256_madd_epi16(a, b); }
  static T MulHiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
  static T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  static T Nibbles(T x) { return And(_mm256_srli_epi32(x, 4), Set1(0x0F)); }
  static uint64_t Mask(T x) { return static_cast<uint32_t>(_mm256_movemask_epi8(x)); }
  static bool IsZero(T x) { return _mm256_testz_si256(x, x) != 0; }
  // The 12 bytes of the high lane follow the 12 of the low one.
  static T Compact(T x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  }
  static T LoadSplit(const uint8_t* p) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  }
  static __m128i Lane(T x, size_t i) {
    return i == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1);
  }
  static T Join(const __m128i* lanes) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lanes[0]), lanes[1], 1);
  }
  static T ExpandBits(uint32_t m) {
    const T bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const T bytes = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int>(m)),
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                         3, 3, 3, 3, 3, 3, 3, 3));
    return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bits), bits);
  }
};

} // namespace

} // namespace Kernels

OMBREL_TARGET_END

const Kernels::TKernelSet& Kernels::Avx2Kernels() { return TSimdKernels<TAvx2>::Set; }
