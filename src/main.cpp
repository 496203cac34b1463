// Quillo: a native window around the hosted Quillo web app.

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "bridge/scripts/page_scripts.hpp"
#include "core/invoke_key.hpp"
#include "core/startup.hpp"
#include "host/application.hpp"
#include "host/platform.hpp"

// Prepares everything the application needs, then hands control to the platform loop, whose result
// becomes the exit code.
int main() {
  using namespace quillo;
  try {
    Result<std::string> key = generate_invoke_key();
    if (!key) fatal("failed to read the operating system's entropy source", key.error().message);
    PlatformTraits traits = platform_traits();
    // A second, separate draw, so the relay event's name does not carry the invoke key.
    Result<std::string> relay_token = generate_invoke_key();
    if (!relay_token)
      fatal("failed to read the operating system's entropy source", relay_token.error().message);
    std::string relay_event = "quillo-relay-" + *relay_token;
    // Rendered before traits and relay_event are moved into the application, so the script and the
    // application get the same event name.
    std::string invoke_script = scripts::render_invoke_script(traits.os_name, relay_event);

    CompiledContext context = build_compiled_context_on_context_thread();
    context.app_isolated = QUILLO_APP_ISOLATED;
    // getenv returns null for an unset variable, which must not reach std::string; a variable set
    // to nothing still yields a present, empty value.
    const char* automation = std::getenv(kWebviewAutomationVariable);
    Application app(std::move(context), std::move(traits), std::move(*key),
                    std::move(invoke_script), std::move(relay_event),
                    automation ? std::optional<std::string>(automation) : std::nullopt);
    return run_platform(app);
  } catch (const std::exception& e) {
    fatal("error while running Quillo", e.what());
  }
}
