/*
 * Times each store checkpoint to learn a cost per file, which Due weighs against the filing time
 * since the last one.
 */
#include "fallowby/checkpoint_pacing.h"

#include <cstdint>

#include "platform/run_error.h"

namespace merge {

// clock_ must stay declared before lastCheckpoint_, whose initializer calls it.
CheckpointPacing::CheckpointPacing(Clock clock) : clock_(std::move(clock)), lastCheckpoint_(clock_()) {}

bool CheckpointPacing::Due(const WpStore& store) const {
  const size_t changed = store.ChangedCount();
  if (changed == 0) return false;
  const auto filing = clock_() - lastCheckpoint_;
  if (filing >= kMaxFiling) return true;
  // Unmeasured, a checkpoint's cost is not known to be small.
  if (costPerFile_ == std::chrono::steady_clock::duration::zero()) return false;
  // At 20 ms per file, 3 changed files are due after more than 600 ms.
  return costPerFile_ * static_cast<int64_t>(changed) * 10 < filing;
}

void CheckpointPacing::Checkpoint(WpStore& store) {
  const auto start = clock_();
  const size_t before = store.ChangedCount();
  try {
    store.Checkpoint();
  } catch (const platform::RunError&) {
    // Files written before the failure have left the changed count, so they still give a cost.
    Ended(start, before - store.ChangedCount());
    throw;
  }
  Ended(start, before - store.ChangedCount());
}

void CheckpointPacing::Ended(std::chrono::steady_clock::time_point start, size_t filesWritten) {
  lastCheckpoint_ = clock_();
  if (filesWritten > 0) costPerFile_ = (lastCheckpoint_ - start) / static_cast<int64_t>(filesWritten);
}

}  // namespace merge
