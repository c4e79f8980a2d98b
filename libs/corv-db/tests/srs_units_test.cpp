/*
 * Checks srs_units_from_definition, which reads the unit of a coordinate system from its WKT1 or
 * WKT2 text, or answers nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corv/db/layer_read.hpp"

namespace corv::db {
namespace {

TEST(SrsUnits, TheUnitWordOfADefinition) {
  struct Case {
    std::string definition;
    std::optional<std::string> units;
  };
  // The GEOGCS nests a degree unit ahead of the projected system's metre unit, and the expected
  // answer is metre.
  const std::string wkt1_metre =
      R"(PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",UNIT["degree",0.0174532925199433]],)"
      R"(PROJECTION["Transverse_Mercator"],UNIT["Meter",1]])";
  const std::string wkt1_feet =
      R"(PROJCS["NAD83 / Texas",GEOGCS["NAD83",UNIT["degree",0.0174532925199433]],)"
      R"(UNIT["US survey foot",0.304800609601219]])";
  const std::string wkt2_metre =
      R"(PROJCRS["WGS 84 / UTM zone 33N",BASEGEOGCRS["WGS 84",ANGLEUNIT["degree",0.0174532925199433]],)"
      R"w(CS[Cartesian,2],AXIS["(E)",east,ORDER[1],LENGTHUNIT["metre",1]],)w"
      R"w(AXIS["(N)",north,ORDER[2],LENGTHUNIT["metre",1]]])w";
  // Geographic systems answer degree even without a UNIT. Metre spellings such as Meter, METERS
  // and M become metre, and other names are kept as written. An angle unit in a projected system,
  // an unquoted name, local, geocentric or vertical systems, and cut-off text all answer nothing.
  const Case cases[] = {
      {R"(GEOGCS["WGS 84",UNIT["degree",0.0174532925199433]])", "degree"},
      {R"(GEOGCRS["WGS 84"])", "degree"},
      {R"(GEODCRS["WGS 84"])", "degree"},
      {R"(GeographicCRS["x"])", "degree"},
      {wkt1_metre, "metre"},
      {wkt1_feet, "US survey foot"},
      {wkt2_metre, "metre"},
      {R"(PROJCRS["x",BASEGEOGCRS["y",ANGLEUNIT["degree",1]],ANGLEUNIT["grad",1]])", std::nullopt},
      {R"(PROJCRS["x",SCALEUNIT["unity",1]])", "unity"},
      {R"(PROJCS["x",UNIT["metres",1]])", "metre"},
      {R"(PROJCS["x",UNIT["METERS",1]])", "metre"},
      {R"(PROJCS["x",UNIT["M",1]])", "metre"},
      {R"(PROJCS["x",UNIT["foot",1],UNIT["open)", "foot"},
      {R"(PROJCS["x",UNIT[metre]])", std::nullopt},
      // Lower case, and white space before (a no-break space among it).
      {"  \t\n" + std::string("projcs[\"x\",unit[\"Meter\",1]]"), "metre"},
      {"\xC2\xA0 geogcs[\"x\"]", "degree"},
      {"  projcs[\"x\",geogcs[\"y\",unit[\"degree\",1]],unit[\"US survey foot\",1]]",
       "US survey foot"},
      {R"(LOCAL_CS["x",UNIT["metre",1]])", std::nullopt},
      {R"(GEOCCS["x",UNIT["metre",1]])", std::nullopt},
      {R"(VERTCS["x",UNIT["metre",1]])", std::nullopt},
      {"", std::nullopt},
      {"GEOGC", std::nullopt},
      {"      GEOGC", std::nullopt},
      {"undefined", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(srs_units_from_definition(c.definition), c.units) << c.definition;
  }
}

}  // namespace
}  // namespace corv::db
