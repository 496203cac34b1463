#include "core/startup.hpp"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace quillo {
namespace {

// Linux rejects thread names longer than 15 bytes instead of cutting them.
constexpr std::size_t kMaxThreadNameBytes = 15;

struct ContextJob {
  const ContextBuilder* builder = nullptr;
  std::optional<Result<CompiledContext>> result;
};

// Nothing may unwind out of a thread's start routine, so exceptions become failures here.
void* run_context_job(void* argument) {
  auto* job = static_cast<ContextJob*>(argument);
  const std::string name(kContextThreadName.substr(0, kMaxThreadNameBytes));
  // The name only helps debuggers; a thread that cannot be named still does its work.
  (void)::pthread_setname_np(::pthread_self(), name.c_str());
  try {
    job->result.emplace((*job->builder)());
  } catch (const std::exception& exception) {
    job->result.emplace(Error{exception.what()});
  } catch (...) {
    job->result.emplace(Error{"unknown exception"});
  }
  return nullptr;
}

[[noreturn]] void fatal_system_error(std::string_view message, int error) {
  fatal(message,
        std::generic_category().message(error) + " (os error " + std::to_string(error) + ")");
}

}  // namespace

Result<CompiledContext> build_compiled_context() {
  auto config = make_app_config();
  if (!config) return config.error();
  auto package = make_package_info(*config);
  if (!package) return package.error();
  return CompiledContext{.config = std::move(config).value(),
                         .package = std::move(package).value(),
                         .icon = default_icon(),
                         .permissions = make_permission_table(),
                         .assets = {}};
}

CompiledContext build_compiled_context_on_context_thread(const ContextBuilder& builder) {
  constexpr std::string_view kThreadFailure = "unable to create thread with 8MiB stack";
  ContextJob job{&builder, std::nullopt};

  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    fatal_system_error(kThreadFailure, error);
  }
  int error = ::pthread_attr_setstacksize(&attributes, kContextThreadStackSize);
  pthread_t thread;
  if (error == 0) error = ::pthread_create(&thread, &attributes, &run_context_job, &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) fatal_system_error(kThreadFailure, error);

  if (const int join_error = ::pthread_join(thread, nullptr); join_error != 0) {
    fatal_system_error("unable to join the context thread", join_error);
  }
  if (!job.result || !job.result->ok()) {
    fatal("the generated Korvo `Context` panicked during creation",
          job.result ? job.result->error().message : "no result");
  }
  return std::move(*job.result).value();
}

void fatal(std::string_view message) { fatal(message, {}); }

void fatal(std::string_view message, std::string_view detail) {
  // One writev() call keeps the line whole next to other writers and needs no allocation, which
  // matters when the failure is memory exhaustion.
  const bool has_detail = !detail.empty();
  char separator[] = ": ";
  char newline[] = "\n";
  iovec parts[] = {
      {const_cast<char*>(message.data()), message.size()},
      {separator, has_detail ? 2u : 0u},
      {const_cast<char*>(detail.data()), detail.size()},
      {newline, 1},
  };
  std::fflush(stderr);
  while (::writev(STDERR_FILENO, parts, 4) < 0 && errno == EINTR) {
  }
  std::_Exit(kFatalExitStatus);
}

}  // namespace quillo
