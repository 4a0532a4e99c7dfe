// The ways of computing CRC-32, and the choice of the one in use.
#include "codec/Crc32.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#if OMBREL_HAVE_X86_KERNELS
#include "codec/x86/KernelsX86.h"
#endif

namespace Crc32Impl {

namespace {

uint32_t UpdateZlib(uint32_t crc, const void* data, size_t size) {
  // zlib answers its starting value, 0, to a null buffer.
  if (size == 0)
    return crc;
  return static_cast<uint32_t>(
      crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

const TCrc32 ZlibCrc{"zlib", UpdateZlib};

const TCrc32* Choose() {
  const char* force = std::getenv("OMBREL_PORTABLE");
  if (force && std::strcmp(force, "1") == 0)
    return &Zlib();
  return All().front();
}

} // namespace

const TCrc32& Zlib() { return ZlibCrc; }

std::vector<const TCrc32*> All() {
  std::vector<const TCrc32*> all;
#if OMBREL_HAVE_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
    all.push_back(&Pclmul());
#endif
  all.push_back(&Zlib());
  return all;
}

const TCrc32& Active() {
  static const TCrc32* const active = Choose();
  return *active;
}

} // namespace Crc32Impl
