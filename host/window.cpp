#include "host/window.hpp"

#include <algorithm>
#include <utility>

#include <boost/url/parse.hpp>

#include "bridge/message_handler.hpp"
#include "core/app_config.hpp"
#include "host/own_pages.hpp"

namespace quillo {

Window::Window(WindowOwner& owner, Platform& platform, std::string label, std::string origin)
    : owner_(owner),
      platform_(platform),
      label_(std::move(label)),
      webviews_{label_},
      origin_(std::move(origin)),
      // The pages of this window hear its events (none listen in this build).
      listeners_{[this](const WindowEvent& event) { owner_.raise_for_pages(label_, event); }} {}

Window::~Window() { release(); }

void Window::attach(NativeWindowPtr native) {
  native_ = std::move(native);
  recovery_ = std::make_unique<PageRecovery>(platform_, *native_, [this](PredefinedAction action) {
    owner_.run_menu_action(action, *this);
  });
}

void Window::release() {
  if (recovery_) {
    recovery_->closing();
    recovery_.reset();
  }
  native_.reset();
}

void Window::on_close_request() {
  if (!native_) return;
  // The close takes the window out of the application's table; this keeps it until the end.
  const std::shared_ptr<Window> self = shared_from_this();
  if (!run_close_request(label_, listeners_, owner_.observer())) return;
  if (!native_) return;  // An observer closed it meanwhile.
  // Releasing the native state closes the window; its own events stop there, and the destroyed
  // event comes from here.
  release();
  dispatch_window_event(label_, Destroyed{}, listeners_, owner_.observer());
  owner_.window_closed(*this);
}

void Window::on_window_event(const WindowEvent& event) {
  dispatch_window_event(label_, event, listeners_, owner_.observer());
}

void Window::on_scale_factor(double factor, int width, int height) {
  if (!update_scale_factor(scale_factor_, factor)) return;
  on_window_event(ScaleFactorChanged{factor, static_cast<std::uint32_t>(std::max(width, 0)),
                                     static_cast<std::uint32_t>(std::max(height, 0))});
}

void Window::on_theme(Theme theme) {
  if (update_theme(theme_, theme)) on_window_event(ThemeChanged{theme});
}

void Window::on_page_load(std::string_view url, PageLoadStage stage) {
  // No page-load observer is installed in this build: neither the application nor a command
  // group watches loads, and nothing reaches the page.
  if (stage != PageLoadStage::Started) return;
  refused_url_.reset();
  if (owner_.app_isolated() && !url.empty()) {
    const bool own_page = std::exchange(not_isolated_url_, std::nullopt) == url;
    const auto parsed = boost::urls::parse_uri(url);
    // Every http(s) document of the main frame came through on_page_response(), or from the
    // history of documents that did; a document at another address came from no response.
    if (!own_page && (!parsed || !is_http_scheme(*parsed))) {
      replace_not_isolated(url);
      return;
    }
    // Now in the history, the page learns how far back to go.
    if (own_page && native_) {
      platform_.evaluate_script(*native_,
                                not_isolated_page_steps(platform_.steps_back_past(*native_, url)));
    }
  }
  if (recovery_) recovery_->committed();
  if (!queued_scripts_) return;
  std::vector<std::string> queued = std::move(*queued_scripts_);
  queued_scripts_.reset();
  for (std::string& script : queued) evaluate(std::move(script));
}

PageResponse Window::on_page_response(std::string_view url, unsigned status,
                                      const IsolationHeaders& headers) {
  refused_url_.reset();
  if (!owner_.app_isolated() || isolates(headers)) return PageResponse::Show;
  // The engine shows nothing for these, and the page stays.
  if (status == 204 || status == 205) return PageResponse::Stay;
  const auto parsed = boost::urls::parse_uri(url);
  if (parsed && is_http_scheme(*parsed) && origin_of(*parsed) != origin_) {
    return PageResponse::Stay;
  }
  // Shown once the engine reports the refused load failed, as the offline page is; the engine
  // gives it an entry of its own in the history, which steps_back_past() lets it go back past.
  refused_url_ = std::string(url);
  return PageResponse::Replaced;
}

void Window::replace_not_isolated(std::string_view url) {
  if (!native_) return;
  not_isolated_url_ = std::string(url);
  platform_.show_own_page(*native_, *not_isolated_url_, not_isolated_page(url));
}

void Window::on_ipc_request(SchemeRequest request, SchemeReply reply) {
  // An answer that comes after the window has gone has no page left to take it.
  SchemeReply answer = [window = weak_from_this(), reply = std::move(reply)](SchemeResponse r) {
    if (!window.expired()) reply(std::move(r));
  };
  handle_scheme_request(owner_.dispatcher(), WebviewRef{label_, webviews_.front()},
                        std::move(request), std::move(answer));
}

void Window::on_ipc_message(std::string_view text, std::string_view frame_url,
                            std::string_view document, std::optional<CallbackId> reject) {
  // The answers run in the bridge's world, where only the relay of the page load that made the
  // call takes them; one that comes after the window has gone is dropped here.
  handle_posted_message(owner_.dispatcher(), WebviewRef{label_, webviews_.front()}, text, frame_url,
                        document, reject, [window = weak_from_this()](std::string script) {
                          const std::shared_ptr<Window> alive = window.lock();
                          if (alive && alive->native_) {
                            alive->platform_.evaluate_script(*alive->native_, script,
                                                             ScriptWorld::Bridge);
                          }
                        });
}

void Window::on_page_process_ended() {
  if (recovery_) recovery_->process_ended();
}

void Window::on_reload_request() {
  if (recovery_) recovery_->reload_requested();
}

bool Window::on_reload_key() { return recovery_ && recovery_->reload_key(); }

bool Window::on_load_failed(std::string_view url, LoadFailure failure) {
  if (std::exchange(refused_url_, std::nullopt) == url && failure == LoadFailure::Other) {
    replace_not_isolated(url);
    return true;
  }
  return recovery_ && recovery_->load_failed(url, failure);
}

void Window::on_page_responsive(bool responsive) {
  if (recovery_) recovery_->responsiveness_changed(responsive);
}

void Window::on_page_answered() {
  if (recovery_) recovery_->page_answered();
}

bool Window::on_page_shortcut(PredefinedAction action) {
  return recovery_ && recovery_->window_shortcut(action);
}

bool Window::on_page_menu_key(std::function<void()> open) {
  return recovery_ && recovery_->window_key(std::move(open));
}

void Window::on_network_available() {
  if (recovery_) recovery_->network_available();
}

void Window::on_menu_action(PredefinedAction action) { owner_.run_menu_action(action, *this); }

void Window::evaluate(std::string script) {
  if (!native_) return;
  if (queued_scripts_) {
    queued_scripts_->push_back(std::move(script));
    return;
  }
  platform_.evaluate_script(*native_, script);
}

}  // namespace quillo
