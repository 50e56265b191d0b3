// A fast 64-bit hash of bytes, eight at a time (FNV-1a's constants, with a shift that spreads
// each word's high bits): telling apart what a program made, not guarding against anyone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace gridlume {

class ByteHash {
 public:
  void add(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      value_ = (value_ ^ word) * PRIME;
      value_ ^= value_ >> 29;
    }
    for (; i < size; ++i) value_ = (value_ ^ p[i]) * PRIME;
  }
  template <typename T>
  void add_value(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    add(&value, sizeof value);
  }
  template <typename... T>
  void add_values(const T&... values) {
    (add_value(values), ...);
  }
  std::uint64_t value() const { return value_; }

 private:
  static constexpr std::uint64_t PRIME = 0x100000001B3ull;
  std::uint64_t value_ = 1469598103934665603ull;
};

}  // namespace gridlume
