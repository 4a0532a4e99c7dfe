#include "codec/Crc32Combine.h"

#include <zlib.h>

std::optional<uint32_t> Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize) {
  // zlib's size is a long, 32 bits on Windows.
  if (secondSize >= (uint64_t{1} << 31))
    return std::nullopt;
  return static_cast<uint32_t>(
      crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}
