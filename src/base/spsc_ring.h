// Items handed from one producer at a time to one consumer without a lock or an allocation,
// so a real-time thread can be the producer. Producers that take turns under a lock of their
// own count as one. Slots are made once; a taken slot is emptied on the consumer's side, so
// whatever an item owns is freed there, never on the producer's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gridlume {

template <class Item, std::size_t Capacity>
class SpscRing {
 public:
  // False, with nothing stored, when the ring is full.
  bool push(const Item& item) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[head % Capacity] = item;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // False when empty.
  bool pop(Item& item) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return false;
    item = std::move(slots_[tail % Capacity]);
    slots_[tail % Capacity] = Item{};
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<Item, Capacity> slots_{};
  std::atomic<std::uint64_t> head_{0};  // items ever pushed
  std::atomic<std::uint64_t> tail_{0};  // items ever taken
};

}  // namespace gridlume
