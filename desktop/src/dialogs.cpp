/*
 * A one-shot handoff of a dialog's choice between threads: the sender and receiver from
 * dialog_channel share one slot, the sender fills it once, and receive blocks until then.
 */
#include "desktop/dialogs.hpp"

namespace desktop {

DialogSender::~DialogSender() {
  if (slot_) finish(false, std::nullopt);
}

void DialogSender::send(DialogChoice choice) {
  if (slot_) finish(true, std::move(choice));
}

void DialogSender::finish(bool sent, DialogChoice choice) {
  // Moving the slot out leaves slot_ empty, so a later send or the destructor does nothing.
  auto slot = std::move(slot_);
  {
    std::lock_guard lock(slot->mutex);
    slot->done = true;
    slot->sent = sent;
    slot->choice = std::move(choice);
  }
  slot->ready.notify_all();
}

std::optional<DialogChoice> DialogReceiver::receive() {
  std::unique_lock lock(slot_->mutex);
  slot_->ready.wait(lock, [this] { return slot_->done; });
  if (!slot_->sent) return std::nullopt;
  return std::move(slot_->choice);
}

std::pair<DialogSender, DialogReceiver> dialog_channel() {
  auto slot = std::make_shared<detail::DialogSlot>();
  return {DialogSender(slot), DialogReceiver(slot)};
}

}  // namespace desktop
