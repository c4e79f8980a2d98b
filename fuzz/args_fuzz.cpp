// Feeds arbitrary bytes to argument reading: the payload parser, the typed argument
// readers and the readers of the page's records. Nothing may crash, and a Change or
// Literal that reads must write back to JSON that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillet/frame.hpp"
#include "quillet/wire/change.hpp"
#include "quillet/wire/records.hpp"
#include "quillet/wire/values.hpp"
#include "quillet/wire/write.hpp"

namespace {

using quillet::Frame;
namespace arg = quillet::arg;
namespace wire = quillet::wire;

template <class T, class Reader>
void round_trip(const T& value, Reader reader) {
  const std::string json = wire::to_json(value);
  auto parsed = wire::parse_json(json);
  if (!parsed) std::abort();
  auto again = reader(*parsed);
  if (!again || !(*again == value)) std::abort();
}

void read_records(const wire::Json& v) {
  if (auto change = wire::change_from_json(v)) round_trip(*change, wire::change_from_json);
  if (auto literal = wire::read_literal(v)) {
    // A Real read from JSON is finite, so it survives the trip; NaN never arrives.
    round_trip(*literal, wire::read_literal);
  }
  (void)wire::saved_queries_from_json(v);
  (void)wire::integer_from_json(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Frame frame("fuzz", text);
  (void)frame.args(arg::text("id"), arg::integer("offset"), arg::optional_text("order"),
                   arg::optional_boolean("descending"));
  (void)frame.args(arg::optional_size("limit"), arg::optional_area("area"), arg::real("x"),
                   arg::column_matching("matched"));
  (void)frame.args(arg::change("change"), arg::literal("value"), arg::saved_queries("queries"),
                   arg::value("any"));

  if (auto v = wire::parse_json(text)) {
    read_records(*v);
    if (v->is_object() || v->is_array()) {
      for (const auto& member : *v) read_records(member);
    }
  }
  return 0;
}
