/*
 * Delivers window and application events to host-side observers and turns their answers into
 * decisions. A close or exit request carries a HoldBack whose copies share one state, so a send()
 * by an observer reaches the copy kept by the function that raised the request. That function
 * calls its observers synchronously and takes the signal only afterwards. The update functions
 * compare a reported value with the stored one and tell the caller whether it changed.
 */
#include "host/events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillo {

struct HoldBack::State {
  enum Phase { kOpen, kSent, kTaken };
  // Goes from kOpen to kTaken, by way of kSent if someone sends; nothing leaves kTaken.
  Phase phase = kOpen;
};

HoldBack::HoldBack() : state_(std::make_shared<State>()) {}

// Being const, it can be called through the const event an observer receives; only the shared
// state changes.
void HoldBack::send() const {
  if (state_->phase == State::kOpen) state_->phase = State::kSent;
}

// The exchange closes the signal whatever its phase, so a copy kept past the request can no longer
// affect it.
bool HoldBack::take() const { return std::exchange(state_->phase, State::kTaken) == State::kSent; }

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The visitor has no catch-all, so a new event type needs its own lambda here before this
// compiles.
std::string_view page_event_name(const WindowEvent& event) {
  return std::visit(Overloaded{
                        [](const CloseRequested&) { return "korvo://close-requested"; },
                        [](const Destroyed&) { return "korvo://destroyed"; },
                        [](const Resized&) { return "korvo://resize"; },
                        [](const Focused&) { return "korvo://focus"; },
                        [](const Unfocused&) { return "korvo://blur"; },
                        [](const ScaleFactorChanged&) { return "korvo://scale-change"; },
                        [](const ThemeChanged&) { return "korvo://theme-changed"; },
                        [](const DragEnter&) { return "korvo://drag-enter"; },
                        [](const DragOver&) { return "korvo://drag-over"; },
                        [](const DragDrop&) { return "korvo://drag-drop"; },
                        [](const DragLeave&) { return "korvo://drag-leave"; },
                    },
                    event);
}

std::int32_t drag_coordinate(double points) {
  // std::clamp would let NaN through, as its comparisons with NaN are false.
  if (std::isnan(points)) return 0;
  constexpr auto kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  // A double holds both limits exactly: 3e9 becomes 2147483647, and -2.7 becomes -2.
  constexpr auto kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // Out-of-range conversion is undefined, so clamp before truncating.
  return static_cast<std::int32_t>(std::trunc(std::clamp(points, kMin, kMax)));
}

void dispatch_window_event(std::string_view label, const WindowEvent& event,
                           std::vector<WindowEventListener> listeners, const AppCallback& app) {
  if (app) app(WindowEventFor{std::string(label), event});
  for (const auto& listener : listeners) {
    // Calling an empty std::function throws, so empty entries are skipped.
    if (listener) listener(event);
  }
}

bool run_close_request(std::string_view label, std::vector<WindowEventListener> listeners,
                       const AppCallback& app) {
  const HoldBack hold_back;
  const WindowEvent event = CloseRequested{hold_back};
  for (const auto& listener : listeners) {
    if (listener) listener(event);
  }
  if (app) app(WindowEventFor{std::string(label), event});
  return !hold_back.take();
}

std::optional<int> run_exit_request(std::optional<int> code, const AppCallback& app) {
  const HoldBack hold_back;
  if (app) app(ExitRequested{code, hold_back});
  if (hold_back.take()) return std::nullopt;
  return code.value_or(0);
}

bool update_scale_factor(double& stored, double current) {
  // The negated comparison also rejects a NaN difference, which keeps NaN out of the stored
  // factor.
  if (!(std::abs(current - stored) >= std::numeric_limits<double>::epsilon())) return false;
  stored = current;
  return true;
}

bool update_theme(Theme& recorded, Theme current) {
  const bool changed = recorded != current;
  recorded = current;
  return changed;
}

}  // namespace quillo
