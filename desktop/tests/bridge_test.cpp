#include "desktop/bridge.hpp"

#include <gtest/gtest.h>

#include "desktop/events.hpp"

namespace desktop {
namespace {

struct Recorded {
  std::vector<std::string> program_calls;
  std::vector<Answer> answers;
};

Bridge make_bridge(Recorded& r) {
  Bridge bridge;
  bridge.window_label = "main";
  bridge.allowed = [](std::string_view op, std::string_view label) {
    return label == "main" && (op == "plugin:window|minimize" || op == "plugin:updater|check" ||
                               op == "plugin:event|listen" || op == "plugin:event|unlisten");
  };
  bridge.builtins["plugin:window|minimize"] = [](std::string_view) -> std::expected<std::string, std::string> {
    return "null";
  };
  bridge.program = [&r](InvokeCall call) {
    r.program_calls.push_back(call.name);
    call.resolver.resolve("true");
  };
  return bridge;
}

void call(const Bridge& bridge, Recorded& r, std::string name, std::string args = "{}") {
  bridge.handle({std::move(name), std::move(args), Resolver([&r](Answer a) { r.answers.push_back(std::move(a)); })});
}

TEST(Bridge, RoutesBuiltinsThroughTheTableAndProgramCommandsStraight) {
  Recorded r;
  const Bridge bridge = make_bridge(r);
  call(bridge, r, "plugin:window|minimize");
  call(bridge, r, "plugin:window|show");     // not in the table
  call(bridge, r, "plugin:updater|check");   // allowed, not built here
  call(bridge, r, "read_rows");              // a program command: never gated
  call(bridge, r, "plugin:");
  ASSERT_EQ(r.answers.size(), 5u);
  EXPECT_TRUE(r.answers[0].ok);
  EXPECT_EQ(r.answers[1].body, "plugin:window|show is not allowed for the window main");
  EXPECT_EQ(r.answers[2].body, "Command plugin:updater|check not found");
  EXPECT_TRUE(r.answers[3].ok);
  EXPECT_FALSE(r.answers[4].ok);
  EXPECT_EQ(r.program_calls, std::vector<std::string>{"read_rows"});
}

TEST(Bridge, AnotherWindowGetsNoGrant) {
  Recorded r;
  Bridge bridge = make_bridge(r);
  bridge.window_label = "second";
  call(bridge, r, "plugin:window|minimize");
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_EQ(r.answers[0].body, "plugin:window|minimize is not allowed for the window second");
}

TEST(EventHub, TracksListenersByEventAndId) {
  Recorded r;
  Bridge bridge = make_bridge(r);
  EventHub events;
  events.add_builtins(bridge);
  EXPECT_FALSE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|listen", R"({"event":"close-requested","id":1})");
  call(bridge, r, "plugin:event|listen", R"({"event":"close-requested","id":2})");
  EXPECT_TRUE(events.listened("close-requested"));
  EXPECT_FALSE(events.listened("focus"));
  call(bridge, r, "plugin:event|unlisten", R"({"event":"close-requested","id":1})");
  EXPECT_TRUE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|unlisten", R"({"event":"close-requested","id":2})");
  EXPECT_FALSE(events.listened("close-requested"));
  call(bridge, r, "plugin:event|listen", R"({"event":5})");
  EXPECT_FALSE(r.answers.back().ok);
}

}  // namespace
}  // namespace desktop
