#pragma once

#include <cstdint>
#include <string>

#include "corv/db/layer_records.hpp"
#include "quillet/wire/json_writer.hpp"
#include "quillet/wire/write.hpp"

namespace quillet::wire {

// read_layer's answer written while the layer is read: the heading, then each
// feature as the read hands it over, straight into the answer's text, then the
// tallies. The text is the one write(LayerGeometry) gives for the whole record.
class LayerAnswer final : public corv::db::FeatureSink {
 public:
  // `max_vertices` and `limit` are the read's caps: room for their worth of features
  // is set aside at once, so the text never grows by copying itself, and the part
  // left unwritten is address space, not memory.
  LayerAnswer(std::uint64_t limit, std::uint64_t max_vertices);
  LayerAnswer(const LayerAnswer&) = delete;
  LayerAnswer& operator=(const LayerAnswer&) = delete;

  void start(const corv::db::LayerGeometry& layer) override;
  void feature(corv::db::Feature&& feature) override;
  void restart() override;

  // The whole answer, closed with the read's tallies.
  Written finish(const corv::db::LayerGeometry& read);

 private:
  std::string out_;
  JsonWriter w_{out_};
  JsonWriter::Mark features_;
};

}  // namespace quillet::wire
