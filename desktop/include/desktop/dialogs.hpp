#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

enum class DialogKind { Open, Save };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const DialogFilter&) const = default;
};

// What a file dialog shows. No title: the system's own shows.
struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::vector<DialogFilter> filters;  // in the order they were added
  std::optional<std::string> default_name;
  std::filesystem::path start_folder;
  // The page session the asking command came from (sessions.hpp; 0 in the window): a
  // dialog of a page that was taken over is never shown.
  std::uint64_t session = 0;
};

// A dialog's one answer: the chosen path, or nothing when the person cancelled.
using DialogChoice = std::optional<std::filesystem::path>;

namespace detail {
struct DialogSlot {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  bool sent = false;
  DialogChoice choice;
};
}  // namespace detail

// The sending end, given to the dialog. Dropping it without sending closes the channel.
class DialogSender {
 public:
  explicit DialogSender(std::shared_ptr<detail::DialogSlot> slot) : slot_(std::move(slot)) {}
  DialogSender(DialogSender&&) noexcept = default;
  DialogSender& operator=(DialogSender&&) noexcept = default;
  DialogSender(const DialogSender&) = delete;
  DialogSender& operator=(const DialogSender&) = delete;
  ~DialogSender();

  void send(DialogChoice choice);

 private:
  void finish(bool sent, DialogChoice choice);
  std::shared_ptr<detail::DialogSlot> slot_;
};

// The receiving end, held by the task that waits.
class DialogReceiver {
 public:
  explicit DialogReceiver(std::shared_ptr<detail::DialogSlot> slot) : slot_(std::move(slot)) {}

  // Blocks until the dialog answers; nullopt when the channel closed without a message.
  std::optional<DialogChoice> receive();

 private:
  std::shared_ptr<detail::DialogSlot> slot_;
};

std::pair<DialogSender, DialogReceiver> dialog_channel();

// Shows a dialog without blocking its caller and sends its answer on the sender.
using ShowDialog = std::function<void(DialogRequest, DialogSender)>;

}  // namespace desktop
