#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "desktop/invoke.hpp"
#include "desktop/runtime.hpp"
#include "quillet/dispatcher.hpp"
#include "quillet/host.hpp"

namespace bench_support {

// A host with real threads; calls go through the dispatcher as the page's do, and each
// waits for its answer.
struct HostCaller {
  quillet::Host host;
  desktop::Runtime runtime;  // declared after host: its threads finish first

  desktop::Answer call(const std::string& name, const std::string& json) {
    auto promise = std::make_shared<std::promise<desktop::Answer>>();
    auto answer = promise->get_future();
    quillet::handle_call(
        host, runtime,
        desktop::InvokeCall{name, json, desktop::Resolver([promise](desktop::Answer a) {
                              promise->set_value(std::move(a));
                            })});
    return answer.get();
  }

  // Opens the file under the id "bench", as if it had been chosen in a file dialog.
  desktop::Answer open(const std::filesystem::path& file, bool editing) {
    host.maps.paths.lock().insert("bench", file);
    return call("open_database",
                editing ? R"({"id":"bench","editing":true})" : R"({"id":"bench","editing":false})");
  }
};

}  // namespace bench_support
