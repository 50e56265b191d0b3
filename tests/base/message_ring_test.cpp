/*
 * Checks a byte ring that keeps messages whole behind a short header, first on one thread and then
 * with a writer and a reader running at once. The bytes of a message follow from its size and
 * seed, so a lost, torn or reordered one shows as a plain inequality.
 */
#include "base/message_ring.h"

#include <gtest/gtest.h>

#include <thread>

namespace gridlume {
namespace {

std::vector<std::uint8_t> message_of(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> message(size);
  for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(seed + i);
  return message;
}

// The ring must hold a message: the size is dereferenced unchecked, and front_size() gives nullopt
// when the ring is empty.
std::vector<std::uint8_t> pop(MessageRing& ring) {
  std::vector<std::uint8_t> message(*ring.front_size());
  ring.pop(message.data());
  return message;
}

TEST(MessageRing, KeepsWholeMessagesInOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  MessageRing ring(64);
  EXPECT_EQ(ring.front_size(), std::nullopt);
  for (int round = 0; round < 20; ++round) {  // the positions wrap many times
    SCOPED_TRACE(round);
    // With 4 bytes of header each, round 0 takes 7 + 24 = 31 of the 64 bytes and leaves 33, too
    // few for a push that needs 44.
    const auto first = message_of(3 + round % 5, std::uint8_t(round)), second = message_of(20, 7);
    ASSERT_TRUE(ring.push(first));
    ASSERT_TRUE(ring.push(second));
    EXPECT_FALSE(ring.push(message_of(40, 1))) << "4 + 40 bytes do not fit beside the others";
    EXPECT_EQ(pop(ring), first);
    EXPECT_EQ(pop(ring), second);
    EXPECT_EQ(ring.front_size(), std::nullopt);
  }
  ASSERT_TRUE(ring.push(message_of(5, 9)));
  ring.pop(nullptr);  // dropped unread
  EXPECT_EQ(ring.front_size(), std::nullopt);
}

// One writer and one reader at once, as a sender and the JACK cycle (ThreadSanitizer too).
TEST(MessageRing, AReaderSeesEveryMessageWholeWhileTheWriterGoesOn) {
  constexpr int MESSAGES = 20000;
  MessageRing ring(256);
  std::thread writer([&] {
    for (int i = 0; i < MESSAGES; ++i)
      while (!ring.push(message_of(1 + i % 60, std::uint8_t(i)))) std::this_thread::yield();
  });
  for (int i = 0; i < MESSAGES; ++i) {
    while (!ring.front_size()) std::this_thread::yield();
    ASSERT_EQ(pop(ring), message_of(1 + i % 60, std::uint8_t(i))) << i;
  }
  writer.join();
}

}  // namespace
}  // namespace gridlume
