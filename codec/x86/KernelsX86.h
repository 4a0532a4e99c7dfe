#pragma once

// The x86 kernel sets, each built in a file of its own for its extension:
// the code between OMBREL_TARGET_BEGIN and OMBREL_TARGET_END is built for
// that extension, so the rest of the program needs no special flags, and a
// set is chosen at run time only on a CPU that has its extension.

#include "codec/Format.h"
#include "codec/Kernels.h"
#include "codec/YEnc.h"

// What the region's code includes, declared before any region begins: a
// declaration inside would take the region's target.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define OMBREL_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define OMBREL_TARGET_BEGIN(isa)                                               \
  OMBREL_PRAGMA(clang attribute push(__attribute__((target(isa))),            \
                                     apply_to = function))
#define OMBREL_TARGET_END OMBREL_PRAGMA(clang attribute pop)
#else
#define OMBREL_TARGET_BEGIN(isa)                                               \
  OMBREL_PRAGMA(GCC push_options) OMBREL_PRAGMA(GCC target(isa))
#define OMBREL_TARGET_END OMBREL_PRAGMA(GCC pop_options)
#endif

namespace Kernels {

const TKernelSet& Ssse3Kernels();
const TKernelSet& Avx2Kernels();

} // namespace Kernels

namespace Crc32Impl {

struct TCrc32;
/// CRC-32 by carry-less multiplication (PCLMULQDQ and SSE4.1).
const TCrc32& Pclmul();

} // namespace Crc32Impl
