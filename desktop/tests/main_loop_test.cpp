/*
 * Checks that run_on_main and resolver_on_main hand work to the thread owning GLib's default main
 * context, and that assert_main_thread stops the program when called from any other thread. Each
 * test runs the context itself through iterate_until.
 */
#include "desktop/main_loop.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace desktop {
namespace {

// Runs the default context on this thread until `done` holds.
template <class Done>
void iterate_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainLoop, AJobFromAnotherThreadWaitsForTheLoopsThreadEvenWhenNoLoopRuns) {
  // Nobody runs the context: a worker that could take it must still not run the job.
  std::atomic<bool> ran = false;
  std::thread::id ran_on;
  std::thread worker([&] {
    // Posted while no thread has acquired the context, the job must still wait for an iteration of
    // the context.
    run_on_main([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran) << "the job ran on the thread that posted it";
  // Iterating the default context on the test thread runs the posted job here.
  iterate_until([&] { return ran.load(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainLoop, TheLoopsOwnThreadRunsAJobAtOnceAndAnAnswerInOrder) {
  GMainContext* main = g_main_context_default();
  // Acquiring the context makes this thread its owner, so run_on_main here runs the job before
  // returning.
  ASSERT_TRUE(g_main_context_acquire(main));
  bool ran = false;
  run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);

  std::vector<std::string> answers;
  std::thread worker([&] {
    for (const char* body : {"1", "2", "3"}) {
      // Each resolve posts its answer from the worker, and the three must arrive in the order they
      // were resolved.
      resolver_on_main([&](Answer a) { answers.push_back(a.body); }).resolve(body);
    }
  });
  worker.join();
  iterate_until([&] { return answers.size() == 3; });
  EXPECT_EQ(answers, (std::vector<std::string>{"1", "2", "3"}));
  g_main_context_release(main);
}

#if !defined(NDEBUG) || defined(QUILLET_CHECK_THREADS)
// Built only when NDEBUG is not defined or QUILLET_CHECK_THREADS is.
TEST(MainLoopDeathTest, ACallOffTheLoopsThreadStopsTheProgramNamingIt) {
  EXPECT_DEATH(
      {
        std::thread worker([] { assert_main_thread("webkit_web_view_evaluate_javascript"); });
        worker.join();
      },
      "webkit_web_view_evaluate_javascript ran off the main loop's thread");
}
#endif

}  // namespace
}  // namespace desktop
