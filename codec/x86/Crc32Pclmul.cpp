// CRC-32 by carry-less multiplication, 64 bytes a round: four 128-bit
// lanes are each multiplied on by x^512 (mod P) and the next 64 bytes added,
// then folded into one lane and reduced to 32 bits (Barrett). The constants
// are worked out below, from the polynomial, as the reflected CRC needs
// them. Fewer than 64 bytes, and the last 15, go to zlib.
#include "codec/Crc32.h"
#include "codec/x86/KernelsX86.h"

namespace Crc32Impl {

namespace {

/// The CRC's polynomial, x^32 included.
constexpr uint64_t Poly = 0x104C11DB7;

constexpr uint64_t Reflect(uint64_t value, unsigned bits) {
  uint64_t out = 0;
  for (unsigned i = 0; i < bits; ++i)
    out |= (value >> i & 1) << (bits - 1 - i);
  return out;
}

/// x^n mod P, reflected and shifted left by one: what multiplies a 64-bit
/// half to move it n bits on.
constexpr uint64_t Fold(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32 & 1)
      r ^= Poly;
  }
  return Reflect(r, 32) << 1;
}

/// x^64 div P, reflected (33 bits): Barrett's multiplier.
constexpr uint64_t Mu() {
  // Long division, the dividend's bits (a one, then 64 zeros) shifted in
  // one by one.
  uint64_t remainder = 0, quotient = 0;
  for (int bit = 64; bit >= 0; --bit) {
    remainder = remainder << 1 | (bit == 64);
    if (remainder >> 32 & 1) {
      remainder ^= Poly;
      quotient |= uint64_t{1} << bit;
    }
  }
  return Reflect(quotient, 33);
}

constexpr uint64_t K1 = Fold(4 * 128 + 32), K2 = Fold(4 * 128 - 32);
constexpr uint64_t K3 = Fold(128 + 32), K4 = Fold(128 - 32);
constexpr uint64_t K5 = Fold(64);
constexpr uint64_t PolyReflected = Reflect(Poly, 33);
static_assert(K1 == 0x154442bd4 && K4 == 0x0ccaa009e && Mu() == 0x1f7011641 &&
              PolyReflected == 0x1db710641);

} // namespace

} // namespace Crc32Impl

OMBREL_TARGET_BEGIN("pclmul,sse4.1")

namespace Crc32Impl {

namespace {

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

/// x moved on by the distance k holds, plus next.
__m128i FoldInto(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00),
                                     _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

uint32_t UpdatePclmul(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (size < 64)
    return Zlib().Update(crc, p, size);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  size -= 64;
  const __m128i k1k2 = _mm_set_epi64x(static_cast<long long>(K2), static_cast<long long>(K1));
  for (; size >= 64; p += 64, size -= 64) {
    x0 = FoldInto(x0, k1k2, Load(p));
    x1 = FoldInto(x1, k1k2, Load(p + 16));
    x2 = FoldInto(x2, k1k2, Load(p + 32));
    x3 = FoldInto(x3, k1k2, Load(p + 48));
  }
  const __m128i k3k4 = _mm_set_epi64x(static_cast<long long>(K4), static_cast<long long>(K3));
  x0 = FoldInto(x0, k3k4, x1);
  x0 = FoldInto(x0, k3k4, x2);
  x0 = FoldInto(x0, k3k4, x3);
  for (; size >= 16; p += 16, size -= 16)
    x0 = FoldInto(x0, k3k4, Load(p));

  // 128 bits to 64, to 32, then Barrett's reduction to the CRC.
  const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k3k4, 0x10), _mm_srli_si128(x0, 8));
  x0 = _mm_xor_si128(
      _mm_clmulepi64_si128(_mm_and_si128(x0, low32),
                           _mm_set_epi64x(0, static_cast<long long>(K5)), 0x00),
      _mm_srli_si128(x0, 4));
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(Mu()), static_cast<long long>(PolyReflected));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  const uint32_t folded = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
  return Zlib().Update(~folded, p, size);
}

} // namespace

} // namespace Crc32Impl

OMBREL_TARGET_END

const Crc32Impl::TCrc32& Crc32Impl::Pclmul() {
  static const TCrc32 way{"pclmul", UpdatePclmul};
  return way;
}
