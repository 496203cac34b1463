#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quillo {

// Why a page's load failed, as far as what the shell does next is concerned.
enum class LoadFailure {
  Cancelled,  // Another load took over, or the user stopped it: nothing to show.
  Network,    // The server could not be reached: offline, unreachable, refused, timed out.
  Other,      // Anything else (a policy decision, an unknown scheme): the engine's own handling.
};

// What the shell knows of the page in one window, and what the window does about it: the notice
// after the engine's page process has ended, the offline page and its retries, and whether the
// window's own shortcuts wait for the page. Runs on the main thread; no window system inside.
class PageWatch {
 public:
  enum class State {
    Live,          // The page is there and answers.
    Unresponsive,  // The page's process is alive but does not answer.
    Gone,          // The page's process has ended: the window shows a notice offering a reload.
    Offline,       // The page could not be loaded: the window shows the offline page.
  };

  // How long the shell waits for the page to answer a window shortcut before acting on its own.
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};
  // The pauses before the shell tries an unreachable page again: the first one, doubling after
  // each failure up to the last.
  static constexpr std::chrono::seconds kFirstRetry{5};
  static constexpr std::chrono::seconds kLongestRetry{60};

  State state() const { return state_; }

  // A load has committed. The offline page's own commit changes nothing; any other page is live
  // and starts the retry pauses over.
  void committed();

  // A main-frame load failed. For a network failure the window shows the offline page and the
  // answer is the pause before the next try; otherwise there is nothing to do.
  std::optional<std::chrono::milliseconds> load_failed(LoadFailure failure);

  // The network has come back: true when the page should be tried again now.
  bool network_available() const { return state_ == State::Offline; }

  // The engine's page process ended. The page stays gone until the user reloads it: no reload
  // happens by itself, so a page that keeps crashing cannot loop.
  void process_ended();
  // The user asked for a reload.
  void reload_requested();
  // The engine's report on whether the page answers.
  void responsiveness_changed(bool responsive);

  // Whether the window's own keys (its shortcuts and its menus' mnemonics) act at once, without
  // offering the key to the page first.
  bool shortcuts_skip_page() const {
    return state_ == State::Unresponsive || state_ == State::Gone;
  }

  // A window key was pressed while the page answers: the key goes to the page first and the shell
  // asks the page for a sign of life behind it.
  void key_offered() { key_waiting_ = true; }
  // The page answered: it either took the key or let it come back; either way it is alive.
  void page_answered();
  // The page did not answer in time: it counts as unresponsive. True when the key is still waiting,
  // and the window acts on it now.
  bool answer_timed_out();

 private:
  State state_ = State::Live;
  std::uint32_t failures_ = 0;         // Network failures in a row.
  bool offline_page_loading_ = false;  // The next commit is the offline page's.
  bool key_waiting_ = false;           // A window key offered to the page, not answered yet.
};

}  // namespace quillo
