#pragma once

// CRC-32 as zlib, PNG and yEnc compute it (the IEEE polynomial, reflected,
// with the register inverted before and after): Crc32(0, "123456789", 9)
// is 0xCBF43926.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Crc32Impl {

/// One way of computing the CRC.
struct TCrc32 {
  const char* Name;
  /// As Crc32 below.
  uint32_t (*Update)(uint32_t crc, const void* data, size_t size);
};

/// zlib's crc32_z: on every CPU; the reference the others are held to.
const TCrc32& Zlib();
/// Every way this CPU runs, fastest first, zlib's last.
std::vector<const TCrc32*> All();
/// The way in use: the fastest, or zlib's with OMBREL_PORTABLE=1.
const TCrc32& Active();

} // namespace Crc32Impl

/// The CRC-32 of size bytes at data, continuing crc: start with 0 and pass
/// each result on to the next piece; the pieces may be cut anywhere.
inline uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  return Crc32Impl::Active().Update(crc, data, size);
}
