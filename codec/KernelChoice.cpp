// Which kernel set runs: every decision about it is here, so that a new set
// or a new platform changes this file and the set's own.
#include "codec/Kernels.h"

#include <cstdlib>
#include <cstring>

#if OMBREL_HAVE_X86_KERNELS
#include "codec/x86/KernelsX86.h"
#endif

namespace Kernels {

std::vector<const TKernelSet*> SimdSets() {
  std::vector<const TKernelSet*> sets;
#if OMBREL_HAVE_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    sets.push_back(&Avx2Kernels());
  if (__builtin_cpu_supports("ssse3"))
    sets.push_back(&Ssse3Kernels());
#endif
  return sets;
}

std::vector<const TKernelSet*> AllSets() {
  auto sets = SimdSets();
  sets.push_back(&Portable());
  return sets;
}

namespace {

const TKernelSet* Choose() {
  const char* force = std::getenv("OMBREL_PORTABLE");
  if (force && std::strcmp(force, "1") == 0)
    return &Portable();
  return AllSets().front();
}

const TKernelSet* GActive = Choose();

} // namespace

const TKernelSet& Active() { return *GActive; }

void Use(const TKernelSet& set) { GActive = &set; }

TScopedKernelSet::TScopedKernelSet(const TKernelSet& set) : FPrevious(Active()) {
  Use(set);
}

TScopedKernelSet::~TScopedKernelSet() { Use(FPrevious); }

} // namespace Kernels
