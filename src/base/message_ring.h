// Whole messages of any length (MIDI's) handed from senders (one at a time) to a real-time
// reader without a lock: a ring of bytes whose two positions are atomics, published with
// release and read with acquire, so the reader sees a message only once all its bytes are
// there. Beside it, spsc_ring.h hands whole items of one type.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace gridlume {

class MessageRing {
 public:
  explicit MessageRing(std::size_t capacity) : bytes_(capacity) {}

  // Writer side. False, with nothing written, when the message does not fit now.
  bool push(std::span<const std::uint8_t> message) {
    const auto size = static_cast<std::uint32_t>(message.size());
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t used = head - tail_.load(std::memory_order_acquire);
    if (bytes_.size() - used < sizeof size + size) return false;
    copy_in(head, &size, sizeof size);
    copy_in(head + sizeof size, message.data(), size);
    head_.store(head + sizeof size + size, std::memory_order_release);
    return true;
  }

  // Either side, or a third thread: whether everything pushed so far has been popped.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

  // Reader side: the size of the oldest message, or none.
  std::optional<std::uint32_t> front_size() const {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return std::nullopt;
    std::uint32_t size = 0;
    copy_out(tail, &size, sizeof size);
    return size;
  }
  // Removes the oldest message, copying its bytes to `destination` unless it is null.
  void pop(std::uint8_t* destination) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    std::uint32_t size = 0;
    copy_out(tail, &size, sizeof size);
    if (destination) copy_out(tail + sizeof size, destination, size);
    tail_.store(tail + sizeof size + size, std::memory_order_release);
  }

 private:
  void copy_in(std::uint64_t position, const void* data, std::size_t size) {
    const std::size_t at = position % bytes_.size(), first = std::min(size, bytes_.size() - at);
    std::memcpy(bytes_.data() + at, data, first);
    std::memcpy(bytes_.data(), static_cast<const std::uint8_t*>(data) + first, size - first);
  }
  void copy_out(std::uint64_t position, void* data, std::size_t size) const {
    const std::size_t at = position % bytes_.size(), first = std::min(size, bytes_.size() - at);
    std::memcpy(data, bytes_.data() + at, first);
    std::memcpy(static_cast<std::uint8_t*>(data) + first, bytes_.data(), size - first);
  }

  std::vector<std::uint8_t> bytes_;
  std::atomic<std::uint64_t> head_{0};  // bytes ever written
  std::atomic<std::uint64_t> tail_{0};  // bytes ever read
};

}  // namespace gridlume
