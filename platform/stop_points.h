// The names of the points where a test may stop a program (platform/seam.h),
// in one place. The text of each is what WP_STOP_AT=<point>[:<n>] names in a
// build with stop points (tests/support/test_seams.h), so it never changes.
#pragma once

namespace platform::stop {

// Another program holds the database lock; this one begins to wait.
inline constexpr char kLockWait[] = "lock-wait";
// A checkpoint's files are renamed into place, their directory not yet flushed.
inline constexpr char kCheckpointRenamed[] = "checkpoint-renamed";
// A checkpoint is complete, its directory flushed.
inline constexpr char kCheckpoint[] = "checkpoint";
// A bulk run's removed lines of the file in hand are in KORNDALE.REJ; the file is not yet replaced.
inline constexpr char kScanRejectsAppended[] = "scan-rejects-appended";
// A bulk run's file in hand is replaced, its directory not yet flushed.
inline constexpr char kScanFileReplaced[] = "scan-file-replaced";

// A server run, in the order it passes them:
// an inbox file renamed to its work name;
inline constexpr char kServeInboxTaken[] = "serve-inbox-taken";
// a message handled in memory;
inline constexpr char kServeMessage[] = "serve-message";
// a batch's redo record on disk (server/server_batch.h);
inline constexpr char kServeBatchRecorded[] = "serve-batch-recorded";
// each file of the batch replaced;
inline constexpr char kServeBatchFile[] = "serve-batch-file";
// the whole batch applied;
inline constexpr char kServeBatchApplied[] = "serve-batch-applied";
// the outbox's next content staged beside it;
inline constexpr char kServeOutboxStaged[] = "serve-outbox-staged";
// the staged outbox renamed to the outbox's name;
inline constexpr char kServeOutboxHanded[] = "serve-outbox-handed";
// the work file removed.
inline constexpr char kServeWorkRemoved[] = "serve-work-removed";
// The daily update has read its files; then it passes the batch's points.
inline constexpr char kUpdateRead[] = "update-read";

// The points of a server run, in the order a run passes them.
inline constexpr const char* kServePoints[] = {
    kServeInboxTaken,    kServeMessage,      kServeBatchRecorded, kServeBatchFile,
    kServeBatchApplied,  kServeOutboxStaged, kServeOutboxHanded,  kServeWorkRemoved};

}  // namespace platform::stop
