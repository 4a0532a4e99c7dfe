#pragma once

// The x86 kernel sets, each built in a file of its own for its extension.

#include "Kernels.h"

namespace Kernels {

const TKernelSet& Ssse3Kernels();
const TKernelSet& Avx2Kernels();

} // namespace Kernels
