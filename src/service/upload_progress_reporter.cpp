/*
 * Keeps one run's byte counts under one mutex: in-flight bytes per attempt, committed bytes, and a
 * set of ended attempt ids that makes late updates no-ops. Every change recomputes the figures
 * through emitLocked(), which stores them as undelivered and keeps at most one main-queue delivery
 * pending. That delivery is posted at once or when reportInterval since the last one has passed.
 * deliver() turns the newest figures into a snapshot, runs the callback outside the lock and arms
 * a stall check that reports again after a second of silence. Posted tasks hold weak pointers, so
 * nothing runs once the reporter is gone.
 */
#include "service/upload_progress_reporter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavrel {

std::shared_ptr<UploadProgressReporter> UploadProgressReporter::make(
    platform::SharedValue<PreparedTransfer> preparedTransfer, std::int64_t initialBytes,
    platform::MainQueue& mainQueue, const platform::Clock& clock, ProgressCallback onProgress) {
  // The constructor is private and reached only through make(), because emitLocked() needs
  // weak_from_this(), which works only on an object owned by a shared_ptr.
  return std::shared_ptr<UploadProgressReporter>(
      new UploadProgressReporter(std::move(preparedTransfer), initialBytes, mainQueue, clock, std::move(onProgress)));
}

UploadProgressReporter::UploadProgressReporter(platform::SharedValue<PreparedTransfer> preparedTransfer,
                                               std::int64_t initialBytes, platform::MainQueue& mainQueue,
                                               const platform::Clock& clock, ProgressCallback onProgress)
    : preparedTransfer_(std::move(preparedTransfer)),
      totalBytes_(preparedTransfer_->totalBytes()),
      mainQueue_(mainQueue),
      clock_(clock),
      startedAt_(clock.now()),
      onProgress_(std::move(onProgress)),
      initialBytes_(initialBytes),
      committedBytes_(initialBytes) {}

void UploadProgressReporter::recordProgress(const platform::Uuid& taskID, std::int64_t totalBytesSent) {
  std::lock_guard lock(mutex_);
  if (endedAttempts_.contains(taskID)) return;
  // This stores the attempt's running total, not a delta: a later call replaces the earlier value,
  // and a negative total counts as zero.
  attempts_[taskID] = std::max<std::int64_t>(totalBytesSent, 0);
  emitLocked();
}

void UploadProgressReporter::setCurrentFileIndex(int index) {
  std::lock_guard lock(mutex_);
  currentFileIndex_ = index;
  emitLocked();
}

void UploadProgressReporter::commit(const platform::Uuid& taskID, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  if (!endedAttempts_.insert(taskID).second) return;  // an attempt's bytes are committed once
  // The attempt's in-flight bytes are replaced by the committed amount, so they are not counted in
  // both places.
  attempts_.erase(taskID);
  committedBytes_ += bytes;
  emitLocked();
}

void UploadProgressReporter::dropAttempt(const platform::Uuid& taskID) {
  std::lock_guard lock(mutex_);
  // The id stays ended, so progress that arrives later for this attempt is ignored rather than
  // counted again.
  if (!endedAttempts_.insert(taskID).second) return;
  attempts_.erase(taskID);
  emitLocked();
}

void UploadProgressReporter::takeBack(std::int64_t sent, std::int64_t heldBefore) {
  std::lock_guard lock(mutex_);
  initialBytes_ = std::max<std::int64_t>(initialBytes_ - heldBefore, 0);
  // Example: initial 500 and committed 800, then takeBack(200, 100) leaves initial at 400 and
  // committed at 500. The 300 bytes leave the total, and 100 leave the rate's baseline.
  committedBytes_ = std::max<std::int64_t>(committedBytes_ - sent - heldBefore, 0);
  emitLocked();
}

void UploadProgressReporter::markAllFilesCommitted() {
  std::lock_guard lock(mutex_);
  for (const auto& [taskID, bytes] : attempts_) endedAttempts_.insert(taskID);
  attempts_.clear();
  committedBytes_ = totalBytes_;
  if (preparedTransfer_->files.empty()) {
    currentFileIndex_.reset();
  } else {
    currentFileIndex_ = static_cast<int>(preparedTransfer_->files.size()) - 1;
  }
  emitLocked();
}

void UploadProgressReporter::emit() {
  std::lock_guard lock(mutex_);
  emitLocked();
}

void UploadProgressReporter::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  auto last = std::exchange(undelivered_, std::nullopt);
  // When nothing is pending or there is no callback, closing only stops later reports.
  if (!last || !onProgress_) return;
  // Posted now rather than at the next interval: whatever the caller posts after closing comes later.
  mainQueue_.post([onProgress = onProgress_, snapshot = snapshotOf(*last)] { onProgress(snapshot); });
}

UploadProgressSnapshot UploadProgressReporter::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshotOf(figuresLocked());
}

UploadProgressReporter::Figures UploadProgressReporter::figuresLocked() const {
  std::int64_t inFlight = 0;
  for (const auto& [taskID, bytes] : attempts_) inFlight += bytes;
  // The sum is capped at the total, so progress never exceeds 1.
  const std::int64_t bytesUploaded = std::min(committedBytes_ + inFlight, totalBytes_);

  const double elapsed = std::chrono::duration<double>(clock_.now() - startedAt_).count();
  // The one-millisecond floor keeps the first reports from dividing by zero.
  const double divisor = std::max(elapsed, 0.001);
  // Example: with initial 1,000 bytes, 3,000 uploaded after 2 s gives (3,000−1,000)/2 = 1,000
  // bytes per second.
  const double rate = static_cast<double>(std::max<std::int64_t>(bytesUploaded - initialBytes_, 0)) / divisor;

  Figures figures;
  figures.bytesUploaded = bytesUploaded;
  figures.bytesPerSecond = std::max<std::int64_t>(static_cast<std::int64_t>(rate), 0);
  // An empty transfer reports 0 rather than dividing by zero.
  figures.progress =
      totalBytes_ < 1 ? 0.0 : static_cast<double>(bytesUploaded) / static_cast<double>(totalBytes_);
  figures.currentFileIndex = currentFileIndex_;
  return figures;
}

UploadProgressSnapshot UploadProgressReporter::snapshotOf(const Figures& figures) const {
  return UploadProgressSnapshot{preparedTransfer_, figures.bytesUploaded, figures.bytesPerSecond,
                                figures.progress, figures.currentFileIndex};
}

void UploadProgressReporter::emitLocked() {
  if (closed_) return;
  undelivered_ = figuresLocked();
  if (deliveryScheduled_) return;  // the delivery on its way takes these figures
  deliveryScheduled_ = true;
  auto task = [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->deliver();
  };
  const auto now = clock_.now();
  // A first or overdue delivery is posted at once; if the last one went out 40 ms ago, the task
  // waits the remaining 60 ms.
  if (!lastDelivery_ || now - *lastDelivery_ >= reportInterval) {
    mainQueue_.post(std::move(task));
  } else {
    mainQueue_.postDelayed(*lastDelivery_ + reportInterval - now, std::move(task));
  }
}

void UploadProgressReporter::deliver() {
  std::optional<UploadProgressSnapshot> snapshot;
  {
    std::lock_guard lock(mutex_);
    // The flag is cleared first, so a change made from the callback schedules a fresh delivery.
    deliveryScheduled_ = false;
    auto figures = std::exchange(undelivered_, std::nullopt);
    if (!figures) return;  // close() has sent them
    lastDelivery_ = clock_.now();
    snapshot = snapshotOf(*figures);
    // Each delivery re-arms the stall check unless one is already pending.
    scheduleStallCheckLocked();
  }
  // The callback runs outside the lock, so it may call back into the reporter without deadlocking.
  if (onProgress_) onProgress_(*snapshot);
}

void UploadProgressReporter::scheduleStallCheckLocked() {
  if (closed_ || stallCheckScheduled_ || !lastDelivery_) return;
  stallCheckScheduled_ = true;
  const auto due = *lastDelivery_ + stallInterval;
  const auto now = clock_.now();
  // If the due time has already passed, the check is posted with no delay.
  mainQueue_.postDelayed(due > now ? due - now : platform::Duration::zero(), [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->checkStall();
  });
}

void UploadProgressReporter::checkStall() {
  {
    std::lock_guard lock(mutex_);
    stallCheckScheduled_ = false;
    // A report on its way looks again once it is delivered.
    if (closed_ || !lastDelivery_ || deliveryScheduled_) return;
    // Reports went out meanwhile: look again a second after the last one.
    if (clock_.now() - *lastDelivery_ < stallInterval) {
      scheduleStallCheckLocked();
      return;
    }
    // A stall report takes the current figures, so the elapsed time grows and the rate falls even
    // though no bytes moved.
    undelivered_ = figuresLocked();
    // Setting the flag keeps emitLocked() from posting a second delivery before deliver() below
    // clears it.
    deliveryScheduled_ = true;
  }
  // Called directly, since the stall check already runs on the main queue.
  deliver();
}

}  // namespace tavrel
