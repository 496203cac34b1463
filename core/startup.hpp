#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/app_config.hpp"
#include "core/default_icon.hpp"
#include "core/package_info.hpp"
#include "core/permissions.hpp"
#include "core/result.hpp"

namespace quillo {

// The exit status of every fatal error.
inline constexpr int kFatalExitStatus = 101;

// The context thread's stack size (8 MiB) and its name; Linux keeps the first 15 bytes.
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "generated korvo context creation";

// How page messages reach the shell: straight, with no isolation frame. Fixed in this program, so
// the page scripts take it from here rather than from the compiled context.
inline constexpr std::string_view kBridgePattern = "brownfield";

// Everything compiled into the program, built once at start and then moved into the application.
struct CompiledContext {
  AppConfig config;
  PackageInfo package;
  DefaultIcon icon;
  PermissionTable permissions;
  std::map<std::string, std::string> assets;  // Embedded page assets by path: none in this build.
  // The hosted app is served cross-origin isolated (QUILLO_APP_ISOLATED), so every page process
  // has shared memory and windows show isolated documents only. Compiled into the program itself.
  bool app_isolated = false;
};

// Builds the context from the values compiled into the program; fails when any part fails.
Result<CompiledContext> build_compiled_context();

// Produces a compiled context; exceptions it throws count as failures.
using ContextBuilder = std::function<Result<CompiledContext>()>;

// Runs `builder` on one new thread with an 8 MiB stack, waits for it and returns what it built.
// Ends the process through fatal() when the thread cannot be started or the builder fails.
CompiledContext build_compiled_context_on_context_thread(
    const ContextBuilder& builder = build_compiled_context);

// Writes `message` as one line on standard error and ends the process at once with status 101,
// without running exit handlers or static destructors (other threads may still use them).
[[noreturn]] void fatal(std::string_view message);

// Same, with the line reading `message`, ": " and `detail` (just `message` when `detail` is
// empty).
[[noreturn]] void fatal(std::string_view message, std::string_view detail);

}  // namespace quillo
