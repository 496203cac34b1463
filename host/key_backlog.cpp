/*
 * Counts keys sent and handed; a key sent behind waiting ones leaves progress_ alone.
 */
#include "host/key_backlog.hpp"

namespace quillo {

void KeyBacklog::sent(Clock::time_point now) {
  if (!waiting()) progress_ = now;
  ++sent_;
}

void KeyBacklog::handed(Clock::time_point now) {
  if (!waiting()) return;
  ++handed_;
  progress_ = now;
}

}  // namespace quillo
