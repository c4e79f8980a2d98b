#pragma once

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "desktop/invoke.hpp"
#include "desktop/runtime.hpp"
#include "quillet/dispatcher.hpp"
#include "quillet/host.hpp"
#include "quillet/state.hpp"

namespace quillet::testing {

// A host with real threads; calls go through the dispatcher like the page's do.
struct HostFixture : ::testing::Test {
  Host host;
  desktop::Runtime runtime;  // declared after host: its threads finish first

  std::future<desktop::Answer> start(std::string_view name, std::string_view args) {
    auto promise = std::make_shared<std::promise<desktop::Answer>>();
    auto future = promise->get_future();
    handle_call(host, runtime,
                desktop::InvokeCall{std::string(name), std::string(args),
                                    desktop::Resolver([promise](desktop::Answer a) {
                                      promise->set_value(std::move(a));
                                    })});
    return future;
  }

  desktop::Answer call(std::string_view name, std::string_view args = "{}") {
    auto future = start(name, args);
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return {};
    }
    return future.get();
  }

  // The error message of a call that must fail.
  std::string error_of(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.body;
    return answer.body;
  }

  // The result JSON of a call that must succeed.
  std::string result_of(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " failed: " << answer.body;
    return answer.body;
  }
};

// Leaves the map poisoned, as a command that ends by an exception while holding it does.
template <class V>
void poison(StateMap<V>& map) {
  try {
    auto held = map.lock();
    throw std::runtime_error("a command failed while holding the map");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace quillet::testing
