// A list with its room inside it: at most N items, never allocating, so it can be built and
// copied on a real-time thread (a press changes at most 64 pads).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <span>

namespace gridlume {

template <class Item, std::size_t Capacity>
class FixedList {
 public:
  FixedList() = default;
  FixedList(std::initializer_list<Item> items) {
    for (const Item& item : items) push_back(item);
  }
  explicit FixedList(std::span<const Item> items) {
    for (const Item& item : items) push_back(item);
  }

  // Going past the room is a fault of the caller's arithmetic, never of input.
  void push_back(const Item& item) {
    if (size_ == Capacity) std::abort();
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return Capacity; }

  Item& operator[](std::size_t index) { return items_[index]; }
  const Item& operator[](std::size_t index) const { return items_[index]; }
  const Item& front() const { return items_[0]; }
  const Item& back() const { return items_[size_ - 1]; }
  Item* begin() { return items_.data(); }
  Item* end() { return items_.data() + size_; }
  const Item* begin() const { return items_.data(); }
  const Item* end() const { return items_.data() + size_; }

  operator std::span<const Item>() const { return {items_.data(), size_}; }

  friend bool operator==(const FixedList& a, const FixedList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<Item, Capacity> items_{};
  std::size_t size_ = 0;
};

}  // namespace gridlume
