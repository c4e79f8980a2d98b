#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/dialogs.hpp"
#include "desktop/invoke.hpp"
#include "desktop/runtime.hpp"

namespace desktop {
namespace {

TEST(TaskPool, GrowsSoThatBlockedJobsDoNotHoldUpOthers) {
  TaskPool pool;
  constexpr int kBlocked = 6;
  std::latch all_started(kBlocked);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kBlocked; ++i) {
    (void)pool.spawn([&all_started, released] {
      all_started.count_down();
      released.wait();
    });
  }
  // Every job is running at once although none has finished.
  all_started.wait();
  EXPECT_GE(pool.worker_count(), static_cast<std::size_t>(kBlocked));
  release.set_value();
}

TEST(TaskPool, ReusesIdleWorkers) {
  TaskPool pool;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    (void)pool.spawn([&done] { done.set_value(); });
    done.get_future().wait();
    // The worker tells the job's end before it is back waiting: wait for that, since a
    // job spawned in between rightly gets a new worker on a busy machine.
    while (pool.idle_count() < pool.worker_count()) std::this_thread::yield();
  }
  EXPECT_EQ(pool.worker_count(), 1u);
}

// A job running while the pool goes away may still spawn another: that one runs too,
// whether it comes before the pool starts stopping or after, on a new worker or on
// one left idle (which the stopping pool may be freeing at that moment).
TEST(TaskPool, RunsWhatARunningJobSpawnsWhileThePoolStops) {
  for (const bool with_idle_worker : {false, true}) {
    for (int round = 0; round < 20; ++round) {
      auto pool = std::make_unique<TaskPool>();
      if (with_idle_worker) {
        // Two workers, both idle: the spawning job takes one, its job the other.
        std::latch both(2);
        for (int i = 0; i < 2; ++i) (void)pool->spawn([&both] { both.arrive_and_wait(); });
        while (pool->idle_count() < 2) std::this_thread::yield();
      }
      std::atomic<bool> second_ran{false};
      std::promise<void> gate;
      std::shared_future<void> opened = gate.get_future().share();
      std::promise<void> started;
      TaskPool& spawner = *pool;
      (void)pool->spawn([&, opened] {
        started.set_value();
        opened.wait();
        (void)spawner.spawn([&second_ran] { second_ran = true; });
      });
      started.get_future().wait();
      std::thread stopper([&pool] { pool.reset(); });
      gate.set_value();
      stopper.join();
      EXPECT_TRUE(second_ran) << "idle worker " << with_idle_worker << ", round " << round;
    }
  }
}

TEST(Lanes, KeepEachLanesOrderAndNeverOverlapWithinALane) {
  constexpr int kLanes = 4;
  constexpr int kJobs = 200;
  std::vector<std::vector<int>> seen(kLanes);
  std::vector<std::atomic<int>> running(kLanes);
  std::atomic<bool> overlapped{false};
  {
    Lanes lanes;
    for (int i = 0; i < kJobs; ++i) {
      const auto lane = static_cast<std::size_t>(i % kLanes);
      lanes.post({std::to_string(lane)}, {[&, lane, i] {
                                            if (running[lane].fetch_add(1) != 0) overlapped = true;
                                            // only the lane's running job touches its list
                                            seen[lane].push_back(i);
                                            running[lane].fetch_sub(1);
                                          },
                                          nullptr});
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    const auto& got = seen[static_cast<std::size_t>(lane)];
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kJobs / kLanes));
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(got[k], lane + static_cast<int>(k) * kLanes);
  }
  EXPECT_FALSE(overlapped);
}

TEST(Lanes, ABlockedLaneHoldsUpOnlyItsOwnJobs) {
  Lanes lanes;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> behind_ran;
  auto behind = behind_ran.get_future();
  lanes.post({"a"}, {[released] { released.wait(); }, nullptr});
  lanes.post({"a"}, {[&behind_ran] { behind_ran.set_value(); }, nullptr});
  std::promise<void> other_ran;
  lanes.post({"b"}, {[&other_ran] { other_ran.set_value(); }, nullptr});
  other_ran.get_future().wait();  // a blocked lane "a" would hang the test here
  EXPECT_NE(behind.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  release.set_value();
  behind.wait();
  // An idle lane leaves nothing behind.
  while (lanes.busy_count() != 0) std::this_thread::yield();
}

// Work that names several lanes waits for all that was posted before it in each, and
// everything posted after it in any of them waits for it.
TEST(Lanes, WorkInSeveralLanesKeepsTheOrderOfEach) {
  for (int round = 0; round < 50; ++round) {
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
      return Lanes::Work{[&, what] {
                           std::lock_guard lock(mutex);
                           order.push_back(what);
                         },
                         nullptr};
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
      Lanes lanes;
      lanes.post({"file"}, {[released] { released.wait(); }, nullptr});
      lanes.post({"file"}, note("file work"));
      lanes.post({"lists", "file"}, note("open"));
      lanes.post({"lists"}, note("lists read"));
      lanes.post({"other"}, note("other file"));
      release.set_value();
    }
    const auto at = [&](std::string_view what) { return std::ranges::find(order, what); };
    ASSERT_EQ(order.size(), 4u);
    EXPECT_LT(at("file work"), at("open"));
    EXPECT_LT(at("open"), at("lists read"));
  }
}

TEST(Lanes, ATicketHoldsItsPlaceUntilItIsDropped) {
  Lanes lanes;
  std::promise<void> ran;
  auto behind = ran.get_future();
  auto ticket = lanes.reserve({"a"});
  lanes.post({"a"}, {[&ran] { ran.set_value(); }, nullptr});
  ticket.wait();  // nothing was ahead of it
  EXPECT_NE(behind.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  ticket = Lanes::Ticket();
  behind.wait();

  // Given up before its turn, a ticket holds nothing up.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  lanes.post({"b"}, {[released] { released.wait(); }, nullptr});
  auto waiting = lanes.reserve({"b"});
  std::promise<void> after;
  lanes.post({"b"}, {[&after] { after.set_value(); }, nullptr});
  waiting = Lanes::Ticket();
  release.set_value();
  after.get_future().wait();
  while (lanes.busy_count() != 0) std::this_thread::yield();
}

// Work that waits on a gate the test opens, noting the order things ran in.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;

  Lanes::Work held(std::string what) {
    return {[this, what, opened = opened] {
              opened.wait();
              note(what);
            },
            nullptr};
  }
  Lanes::Work noted(std::string what, std::promise<void>* ran = nullptr) {
    return {[this, what, ran] {
              note(what);
              if (ran) ran->set_value();
            },
            nullptr};
  }
  void note(const std::string& what) {
    const std::lock_guard lock(mutex);
    order.push_back(what);
  }
};

// The bound counts busy lanes: work waiting in a lane takes no worker, and work in no
// lane has workers of its own, so only more busy lanes than the bound hold anything up.
TEST(Lanes, OnlyMoreBusyLanesThanTheBoundMakeWorkWaitAndWorkInNoLaneNeverDoes) {
  Gate gate;
  std::promise<void> third_ran;
  std::promise<void> laneless_ran;
  {
    Lanes lanes(LaneLimits{.in_lanes = 3, .laneless = 1});
    for (const char* lane : {"a", "b"}) {
      lanes.post({lane}, gate.held(lane));
      for (int i = 0; i < 20; ++i) lanes.post({lane}, gate.noted(lane));
    }
    lanes.post({"c"}, gate.noted("c", &third_ran));
    third_ran.get_future().wait();  // three lanes busy: none waits
    // Until "c" has left its lane, work posted behind it would wait there, and "d",
    // already waiting for a worker, would take the one "c" frees first.
    while (lanes.busy_count() != 2) std::this_thread::yield();
    lanes.post({"c"}, gate.held("c"));
    lanes.post({"d"}, gate.noted("d"));  // a fourth busy lane waits for a worker
    lanes.post({}, gate.noted("nothing", &laneless_ran));
    laneless_ran.get_future().wait();
    {
      const std::lock_guard lock(gate.mutex);
      EXPECT_EQ(gate.order, (std::vector<std::string>{"c", "nothing"}));
    }
    gate.open.set_value();
  }
  EXPECT_EQ(std::ranges::count(gate.order, "a"), 21);
  EXPECT_EQ(std::ranges::count(gate.order, "d"), 1);
}

// Past the bound, work whose turn came takes the first worker whose work ends, ahead of
// that worker's own lane: a lane with much to do cannot keep its worker from the others.
TEST(Lanes, PastTheBoundTheLongestWaitingWorkGoesFirst) {
  Gate gate;
  {
    Lanes lanes(LaneLimits{.in_lanes = 1});
    lanes.post({"a"}, gate.held("a1"));
    lanes.post({"a"}, gate.noted("a2"));
    lanes.post({"a"}, gate.noted("a3"));
    lanes.post({"b"}, gate.noted("b1"));
    gate.open.set_value();
  }
  EXPECT_EQ(gate.order, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
}

// Starts threads until told to fail as a system out of threads does.
struct FailingStarts {
  std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);
  StartThread starter() const {
    return [failing = failing](std::function<void()> body) {
      if (failing->load()) throw std::system_error(EAGAIN, std::generic_category());
      return std::thread(std::move(body));
    };
  }
};

TEST(TaskPool, ABoundOrAThreadThatCannotStartIsASentenceAndTheJobStays) {
  FailingStarts starts;
  TaskPool pool(PoolLimits{.max_workers = 2}, starts.starter());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.spawn([released] { released.wait(); }));
  bool ran = false;
  Job job = [&ran] { ran = true; };
  auto full = pool.spawn(std::move(job));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), kTooManyTasks);
  ASSERT_TRUE(job) << "a refused job is left to its owner";
  release.set_value();

  TaskPool empty(PoolLimits{}, starts.starter());
  starts.failing->store(true);
  auto refused = empty.spawn(std::move(job));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the command could not start, as the system would not start another thread: "
            "Resource temporarily unavailable (os error 11); close some of the open work and "
            "try again");
  EXPECT_EQ(empty.worker_count(), 0u);
  starts.failing->store(false);
  std::promise<void> done;
  ASSERT_TRUE(empty.spawn([&done, inner = std::move(job)]() mutable {
    inner();
    done.set_value();
  }));
  done.get_future().wait();
  EXPECT_TRUE(ran);
}

TEST(TaskPool, IdleWorkersEnd) {
  TaskPool pool(PoolLimits{.max_workers = 64, .idle_timeout = std::chrono::milliseconds(20)});
  std::latch all(40);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(pool.spawn([&all] { all.arrive_and_wait(); }));
  // All 40 ran at once, on 40 workers; idle, each ends.
  while (pool.worker_count() != 0) std::this_thread::yield();
  // An ended pool starts workers again.
  std::promise<void> done;
  ASSERT_TRUE(pool.spawn([&done] { done.set_value(); }));
  done.get_future().wait();
}

TEST(Lanes, WorkNoThreadCanRunIsRefusedInItsTurnAndTheLanesGoOn) {
  FailingStarts starts;
  Lanes lanes(LaneLimits{}, starts.starter());
  starts.failing->store(true);
  std::vector<std::string> refused;
  std::mutex mutex;
  for (int i = 0; i < 3; ++i) {
    lanes.post({"a"}, {[] { ADD_FAILURE() << "ran without a thread"; },
                       [&](std::string why) {
                         std::lock_guard lock(mutex);
                         refused.push_back(std::move(why));
                       }});
  }
  EXPECT_EQ(refused.size(), 3u);
  EXPECT_EQ(lanes.busy_count(), 0u);
  starts.failing->store(false);
  std::promise<void> ran;
  lanes.post({"a"}, {[&ran] { ran.set_value(); }, nullptr});
  ran.get_future().wait();
}

TEST(Resolver, AnswersExactlyOnce) {
  std::vector<Answer> answers;
  {
    Resolver r([&](Answer a) { answers.push_back(std::move(a)); });
    r.resolve("[1]");
    r.reject("too late");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].body, "[1]");
}

TEST(Resolver, DroppedOrOverwrittenWithoutAnswerRejects) {
  std::vector<Answer> answers;
  auto collect = [&](Answer a) { answers.push_back(std::move(a)); };
  {
    Resolver dropped(collect);
  }
  {
    Resolver first(collect);
    Resolver moved = std::move(first);  // the moved-from one must not answer
    moved = Resolver(collect);          // the replaced one must
  }
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, kUnansweredMessage);
  }
}

TEST(DialogChannel, CarriesOneChoiceAcrossThreads) {
  auto [sender, receiver] = dialog_channel();
  std::thread dialog(
      [s = std::move(sender)]() mutable { s.send(std::filesystem::path("/tmp/a.db")); });
  auto got = receiver.receive();
  dialog.join();
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, "/tmp/a.db");
}

TEST(DialogChannel, CancelIsAnAnswerAndDropIsAClosedChannel) {
  {
    auto [sender, receiver] = dialog_channel();
    sender.send(std::nullopt);
    auto got = receiver.receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
  }
  {
    auto [sender, receiver] = dialog_channel();
    {
      DialogSender gone = std::move(sender);
    }
    EXPECT_FALSE(receiver.receive().has_value());
  }
}

}  // namespace
}  // namespace desktop
