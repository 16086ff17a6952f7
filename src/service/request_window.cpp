/*
 * Admits callers into a window while their count stays under a limit, all under one mutex. leave()
 * and grow() wake blocked waiters, while shrink() only stops new entries. WindowPlace holds one
 * place for a scope and returns it at most once.
 */
#include "service/request_window.h"

#include <algorithm>

#include "transfer/cancelled.h"

namespace tavrel {

// A zero limit becomes one, and this clamped value is also the ceiling for grow().
RequestWindow::RequestWindow(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)), ceiling_(limit_) {}

bool RequestWindow::enter(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait(lock, stop, [&] { return inside_ < limit_; })) return false;
  ++inside_;
  return true;
}

void RequestWindow::leave() {
  {
    std::lock_guard lock(mutex_);
    --inside_;
  }
  changed_.notify_all();
}

std::uint64_t RequestWindow::epoch() const {
  std::lock_guard lock(mutex_);
  return epoch_;
}

void RequestWindow::shrink(std::uint64_t seenAt) {
  std::lock_guard lock(mutex_);
  // If two answers were taken at epoch 3, the first halves 8 to 4 and moves to epoch 4, and the
  // second sees 3≠4 and changes nothing.
  if (seenAt != epoch_) return;
  ++epoch_;
  limit_ = std::max<std::size_t>(1, limit_ / 2);
}

void RequestWindow::grow() {
  {
    std::lock_guard lock(mutex_);
    limit_ = std::min(ceiling_, limit_ + 1);
  }
  changed_.notify_all();
}

std::size_t RequestWindow::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

WindowPlace::WindowPlace(RequestWindow* window, std::stop_token stop) : window_(window) {
  if (window && !window->enter(std::move(stop))) throw Cancelled{};
}

WindowPlace::~WindowPlace() { leave(); }

void WindowPlace::leave() {
  if (auto* window = window_.exchange(nullptr)) window->leave();
}

}  // namespace tavrel
