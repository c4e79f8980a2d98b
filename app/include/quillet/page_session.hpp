#pragma once

#include <string>
#include <vector>

#include "quillet/host.hpp"

namespace quillet {

// A page served over the loopback that loads anew knows nothing of the changes and
// imports the page before it left waiting, so they are dropped rather than applied
// unseen later. Answers the names of the files that had such work, each once, sorted.
std::vector<std::string> drop_waiting_work(Host& host);

}  // namespace quillet
