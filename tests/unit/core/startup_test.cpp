/*
 * Checks how the compiled context is built and how startup failures end the process. The builder
 * is passed in, so one test can record the thread it runs on and others can return an error or
 * throw. Cases that end in exit run as death tests in a child process, which lets them check
 * status 101 and the exact text on standard error.
 */
#include "core/startup.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "core/build_config.hpp"

namespace quillo {
namespace {

TEST(CompiledContext, HoldsTheCompiledInPieces) {
  auto context = build_compiled_context();
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_EQ(context->config.productName, "Quillo");
  EXPECT_EQ(context->package.name, "Quillo");
  EXPECT_EQ(to_string(context->package.version), build::kVersion);
  EXPECT_EQ(context->icon.rgba.size(), 4096u);
  EXPECT_TRUE(context->assets.empty());
  EXPECT_FALSE(context->permissions.declares_own_commands());
  EXPECT_FALSE(
      context->permissions.check("plugin:window|title", "main", "main", Origin::local()).allowed);
}

// What the builder saw of the thread it ran on.
struct ThreadFacts {
  pthread_t thread{};
  std::string name;
  std::size_t stack_size = 0;
};
// Written on the context thread and read by the test after the build call has returned its result,
// so it needs no lock.
ThreadFacts g_facts;

Result<CompiledContext> recording_builder() {
  g_facts.thread = ::pthread_self();
  // Linux limits a thread name to 15 characters plus the terminating NUL. "generated korvo" is
  // exactly 15 long, so a longer name could not be set.
  char name[16] = {};
  ::pthread_getname_np(g_facts.thread, name, sizeof name);
  g_facts.name = name;
  pthread_attr_t attributes;
  if (::pthread_getattr_np(g_facts.thread, &attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &g_facts.stack_size);
    ::pthread_attr_destroy(&attributes);
  }
  return build_compiled_context();
}

TEST(CompiledContext, IsBuiltOnANamedThreadWithAnEightMebibyteStack) {
  g_facts = {};
  // Shrink the default so that a thread started without its own stack size would show it.
  pthread_attr_t defaults, small;
  // The default attributes belong to the whole process, so they are saved here and put back after
  // the build; otherwise later threads would start with 256 KiB stacks.
  ASSERT_EQ(::pthread_getattr_default_np(&defaults), 0);
  ASSERT_EQ(::pthread_attr_init(&small), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&small, 256 * 1024), 0);
  ASSERT_EQ(::pthread_setattr_default_np(&small), 0);
  const CompiledContext context = build_compiled_context_on_context_thread(&recording_builder);
  ::pthread_setattr_default_np(&defaults);
  ::pthread_attr_destroy(&small);
  ::pthread_attr_destroy(&defaults);
  EXPECT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.config.identifier, build::kAppId);
  EXPECT_EQ(context.icon.rgba.size(), 4096u);
  EXPECT_FALSE(::pthread_equal(g_facts.thread, ::pthread_self()));
  EXPECT_EQ(g_facts.name, "generated korvo");
  // At least, not equal, because the system may give a thread more stack than was asked for.
  EXPECT_GE(g_facts.stack_size, kContextThreadStackSize);
}

using StartupDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps forking ahead
// of the tests that start threads. The anchors and the newline in the pattern demand exactly one
// line.
TEST_F(StartupDeathTest, FatalWritesOneLineAndExitsWith101) {
  EXPECT_EXIT(fatal("something broke"), ::testing::ExitedWithCode(101), "^something broke\n$");
  EXPECT_EXIT(fatal("error while running Quillo", "no display"), ::testing::ExitedWithCode(101),
              "^error while running Quillo: no display\n$");
}

TEST_F(StartupDeathTest, AFailingBuilderIsFatal) {
  // A returned error and a thrown exception must end the same way. An exception that left the
  // thread function would call std::terminate instead of exiting with 101.
  EXPECT_EXIT(build_compiled_context_on_context_thread(
                  [] { return Result<CompiledContext>(Error{"invalid version \"x\""}); }),
              ::testing::ExitedWithCode(101),
              "^the generated Korvo `Context` panicked during creation: invalid version \"x\"\n$");
  EXPECT_EXIT(build_compiled_context_on_context_thread(
                  []() -> Result<CompiledContext> { throw std::runtime_error("out of luck"); }),
              ::testing::ExitedWithCode(101),
              "^the generated Korvo `Context` panicked during creation: out of luck\n$");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Caps the address space just above what the process uses, so an 8 MiB stack cannot be mapped.
void leave_no_room_for_a_stack() {
  // The first number in statm is the total size of the address space in pages.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  // Leaves 2 MiB for small allocations, well short of the 8 MiB that the stack needs.
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024;
  const rlimit cap{limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

TEST_F(StartupDeathTest, AThreadThatCannotStartIsFatal) {
  if (kSanitized) GTEST_SKIP() << "sanitizers need the address space that this test takes away";
  // A fresh process, so no cached stack of an earlier thread can be handed out instead.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        leave_no_room_for_a_stack();
        build_compiled_context_on_context_thread();
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
  // The style is a global flag, so the earlier value goes back for the tests that follow.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace quillo
