#pragma once

#include <string>
#include <utility>
#include <vector>

// Each pair names a benchmark and the reference it is measured against; after the
// run, their time ratio is printed under the usual table.
std::vector<std::pair<std::string, std::string>>& ratio_pairs();
