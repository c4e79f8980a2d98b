#pragma once

// What GDAL's tools print, read back for comparison with our own answers.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/files.hpp"
#include "test_support/programs.hpp"

namespace quillet::testing {

// The numbers of a WKT text in order, and the text with each number replaced by "#"
// and white space dropped: "POINT Z (1 2.0 3)" gives [1, 2, 3] and "POINTZ(###)".
struct WktParts {
  std::vector<double> numbers;
  std::string shape;
  bool z = false;
};
inline WktParts wkt_parts(const std::string& wkt) {
  WktParts parts;
  for (std::size_t i = 0; i < wkt.size();) {
    const char c = wkt[i];
    const bool starts_number = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (starts_number) {
      char* end = nullptr;
      parts.numbers.push_back(std::strtod(wkt.c_str() + i, &end));
      i = static_cast<std::size_t>(end - wkt.c_str());
      parts.shape += '#';
    } else {
      if (c != ' ') parts.shape += c;
      ++i;
    }
  }
  parts.z = wkt.find(" Z ") != std::string::npos;
  return parts;
}

// The WKT column of ogr2ogr's CSV output, one entry per feature ("" for none).
inline std::vector<std::string> csv_wkt(const std::filesystem::path& gpkg, const std::string& layer,
                                        const std::filesystem::path& scratch) {
  EXPECT_EQ(test_support::run_program({"ogr2ogr", "-f", "CSV", "/vsistdout/", gpkg.string(), layer,
                                       "-lco", "GEOMETRY=AS_WKT"},
                                      &scratch),
            0);
  const std::string csv = test_support::read_file(scratch);
  std::vector<std::string> wkt;
  std::size_t at = csv.find('\n') + 1;  // past the header
  while (at < csv.size()) {
    const auto end = csv.find('\n', at);
    const std::string line = csv.substr(at, end - at);
    if (!line.empty() && line[0] == '"') {
      wkt.push_back(line.substr(1, line.find('"', 1) - 1));
    } else if (!line.empty()) {
      wkt.emplace_back();
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return wkt;
}

}  // namespace quillet::testing
