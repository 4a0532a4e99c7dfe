#pragma once

#include <cstdint>
#include <functional>

/// Thrown out of a run whose progress handler asked it to stop
/// (TProgressMeter::StopRun). Not a std::exception: the handlers that take
/// the failure of one block or one text let it pass, and only the run's
/// owner catches it. Every file of the run is released on the way out, so a
/// destination stays as it was and nothing is left beside it.
struct ERunStopped {};

/// The progress of a run in its own units (lines, bytes of text), told to a
/// handler as Max and Position: both divided by the same whole number when
/// the whole would not fit 31 bits; Max 0 when the whole is unknown. The
/// handler returns the next position it wants to hear of, so that a display
/// costs next to nothing on a long run. Positions never go back, and the
/// last call has Position = Max.
class TProgressMeter {
public:
  using THandler = std::function<int32_t(int32_t Max, int32_t Position)>;

  /// What a handler returns (any negative value) to stop the run: the
  /// report throws ERunStopped.
  static constexpr int32_t StopRun = -1;

  /// Starts a run of whole units (0: unknown) for the handler (may be
  /// empty: nothing is told).
  void Start(uint64_t whole, THandler handler);
  /// Reports done units, when the handler asked to hear of it.
  void Report(uint64_t done) {
    if (done >= FNext)
      ReportNow(done);
  }
  /// The last call: Position = Max (the part done when the whole is
  /// unknown). The work is done then: a stop asked is not taken.
  void Finish(uint64_t done);

private:
  void ReportNow(uint64_t done);

  THandler FHandler;
  uint64_t FWhole = 0;   ///< 0: unknown
  uint64_t FDivisor = 1; ///< brings FWhole into 31 bits
  uint64_t FNext = UINT64_MAX; ///< the count at which the handler hears next
  int32_t FLast = 0;     ///< the last position reported
  bool FFinishing = false; ///< in Finish: a stop asked is not taken
};
