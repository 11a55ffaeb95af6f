// When a merge run writes its filed WP files: the run's own clock decides,
// the store only writes them.
#pragma once
#include <chrono>
#include <functional>

#include "merge/wp_store.h"

namespace merge {

class CheckpointPacing {
 public:
  // The clock that paces the checkpoints; a test gives its own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CheckpointPacing(Clock clock = std::chrono::steady_clock::now);

  // True when a file of `store` changed and either kMaxFiling passed since the
  // last checkpoint (or the run's start), or a checkpoint of the changed files
  // would cost less than a tenth of the time since then: as much per file as
  // the last checkpoint that wrote one took.
  bool Due(const WpStore& store) const;
  // Due, asked after each filed line: the clock is read every kLinesPerLook
  // lines, so that reading it costs nothing next to the filing.
  bool DueAfterLine(const WpStore& store) {
    if (++linesSinceLook_ < kLinesPerLook) return false;
    linesSinceLook_ = 0;
    return Due(store);
  }
  // store.Checkpoint(), timed: the filing until the next one counts from its
  // end, whether it failed or not. Throws what the store's checkpoint throws.
  void Checkpoint(WpStore& store);
  // Counts afresh from now, as at the start of a run.
  void Restart() { *this = CheckpointPacing(clock_); }

  static constexpr int kLinesPerLook = 16;
  // The most filing between two checkpoints.
  static constexpr std::chrono::seconds kMaxFiling{5};

 private:
  // Notes the end of a checkpoint that began at `start` and wrote `filesWritten` files.
  void Ended(std::chrono::steady_clock::time_point start, size_t filesWritten);

  Clock clock_;
  std::chrono::steady_clock::time_point lastCheckpoint_;  // the end of the last checkpoint, or the run's start
  int linesSinceLook_ = 0;                                // lines since DueAfterLine read the clock
  // What the last checkpoint that wrote a file took per file written; zero before one did.
  std::chrono::steady_clock::duration costPerFile_{};
};

}  // namespace merge
