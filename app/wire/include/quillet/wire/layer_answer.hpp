#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corv/db/layer_records.hpp"
#include "quillet/wire/json_writer.hpp"
#include "quillet/wire/text_jobs.hpp"
#include "quillet/wire/write.hpp"

namespace quillet::wire {

// read_layer's answer written while the layer is read: the heading, then the
// features as the read hands them over, then the tallies. The text is the one
// write(LayerGeometry) gives for the whole record.
//
// Writing the coordinates as text costs several times reading them, so a large read's
// features are written in batches on helper threads while the read goes on. Each
// helper, its batch written, takes the next place in the answer and copies the batch
// there itself, so the reading thread never copies text. Only a few batches are held
// at a time, so memory stays the answer's plus a small constant.
class LayerAnswer final : public corv::db::FeatureSink {
 public:
  // `max_vertices` and `limit` are the read's caps: room for their worth of features
  // is set aside at once, so the text never grows by copying itself, and the part
  // left unwritten is address space, not memory. `helpers` threads at most write
  // batches.
  LayerAnswer(std::uint64_t limit, std::uint64_t max_vertices,
              unsigned helpers = default_helpers());
  ~LayerAnswer() override;
  LayerAnswer(const LayerAnswer&) = delete;
  LayerAnswer& operator=(const LayerAnswer&) = delete;

  void start(const corv::db::LayerGeometry& layer) override;
  void feature(corv::db::Feature&& feature) override;
  void restart() override;

  // The whole answer, closed with the read's tallies.
  Written finish(const corv::db::LayerGeometry& read);

  // One fewer than the machine's cores, at most 3: the read itself keeps one busy.
  static unsigned default_helpers();

 private:
  struct Places;  // where each written batch goes in the answer

  void send_batch();
  void join_written(std::size_t keep_pending);
  void take_written();

  std::string out_;
  JsonWriter w_{out_};
  JsonWriter::Mark features_;
  std::vector<corv::db::Feature> batch_;
  std::size_t batch_points_ = 0;
  std::vector<std::string> spare_;  // written batches' buffers, for the next ones
  std::uint64_t sent_ = 0;          // batches handed to the helpers since the start
  bool spilled_ = false;            // a batch outgrew the room: the rest are appended here
  std::unique_ptr<Places> places_;
  TextJobs jobs_;  // last: its helpers stop before the rest goes
};

}  // namespace quillet::wire
