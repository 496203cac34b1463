#include "host/key_backlog.hpp"

namespace quillo {

void KeyBacklog::sent(Clock::time_point now) {
  // Keys that went without a sign for that long are not waited for any more.
  if (!waiting(now)) {
    pending_ = 0;
    progress_ = now;
  }
  ++pending_;
}

void KeyBacklog::handed(Clock::time_point now) {
  if (pending_ == 0) return;
  --pending_;
  progress_ = now;
}

bool KeyBacklog::waiting(Clock::time_point now) const {
  return pending_ != 0 && now - progress_ < kStallTimeout;
}

}  // namespace quillo
