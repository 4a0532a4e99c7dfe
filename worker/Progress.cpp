#include "worker/Progress.h"

#include <algorithm>
#include <limits>

namespace {
// Max must fit a 32-bit signed integer.
constexpr uint64_t Limit = std::numeric_limits<int32_t>::max();
} // namespace

void TProgressMeter::Start(uint64_t whole, THandler handler) {
  FHandler = std::move(handler);
  FWhole = whole;
  FDivisor = std::max<uint64_t>(1, (whole + Limit - 1) / Limit);
  FLast = 0;
  FFinishing = false;
  FNext = FHandler ? 1 : std::numeric_limits<uint64_t>::max();
}

void TProgressMeter::ReportNow(uint64_t done) {
  if (!FHandler) {
    FNext = std::numeric_limits<uint64_t>::max();
    return;
  }
  const auto max = static_cast<int32_t>(FWhole / FDivisor);
  uint64_t scaled = std::min(done / FDivisor, Limit);
  if (FWhole > 0)
    scaled = std::min<uint64_t>(scaled, static_cast<uint64_t>(max));
  const auto position = std::max(static_cast<int32_t>(scaled), FLast);
  if (position == FLast && FWhole > 0 && position == max) {
    FNext = std::numeric_limits<uint64_t>::max(); // nothing left to tell
    return;
  }
  FLast = position;
  const int32_t asked = FHandler(max, position);
  if (asked < 0) {
    FNext = std::numeric_limits<uint64_t>::max();
    // The last report comes when the work is done: nothing is left to
    // stop.
    if (!FFinishing)
      throw ERunStopped{};
  }
  const int64_t next = std::max<int64_t>(asked, int64_t{position} + 1);
  FNext = static_cast<uint64_t>(next) > Limit ? std::numeric_limits<uint64_t>::max()
                                              : static_cast<uint64_t>(next) * FDivisor;
}

void TProgressMeter::Finish(uint64_t done) {
  if (!FHandler)
    return;
  const uint64_t target = FWhole > 0 ? FWhole : done; // Max, or the part done
  if (target / FDivisor > static_cast<uint64_t>(FLast)) {
    FFinishing = true;
    ReportNow(target);
    FFinishing = false;
  }
}
