// A point in time that waits count down to, so a loop of short polls keeps one overall
// timeout however often it wakes.
#pragma once

#include <chrono>

namespace vt {

class deadline {
  public:
    explicit deadline(int timeout_ms)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) {}
    // Milliseconds until the deadline, 0 once it has passed.
    int ms_left() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    // The time left, but at most `slice` ms: one step of a loop that checks between steps.
    int slice(int slice_ms) const {
        int left = ms_left();
        return left < slice_ms ? left : slice_ms;
    }
    bool passed() const { return ms_left() == 0; }

  private:
    std::chrono::steady_clock::time_point end_;
};

} // namespace vt
