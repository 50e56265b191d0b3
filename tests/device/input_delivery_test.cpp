#include "device/input_delivery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "device/midi_service_rtmidi.h"
#endif

namespace gridlume {
namespace {

TEST(InputFilter, DropsSysExTimingAndSensingEachOnItsOwn) {
  const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
      {{0xF0, 0x00, 0x20, 0x29}, true},  // a SysEx without its end
      {{0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, true},
      // the APC's pad mode: only a handler that takes it gets it
      {{0xF0, 0x47, 0x7F, 0x4F, 0x62, 0x00, 0x01, 0x02, 0xF7}, true},
      {{0xF7}, true},
      {{0xF1, 0x10}, true},
      {{0xF8}, true},
      {{0xFE}, true},
      {{}, true},
      {{0x90, 0x38, 0x7F}, false},
      {{0x80, 0x38, 0x00}, false},
      {{0xB0, 0x30, 0x7F}, false},
  };
  for (const auto& [message, filtered] : cases) {
    SCOPED_TRACE(::testing::PrintToString(message));
    EXPECT_EQ(is_filtered_input(message), filtered);
  }
}

// Records what happened where; handle_now gives up while `busy` is set.
class RecordingHandler : public MidiInputHandler {
 public:
  bool handle_now(std::span<const std::uint8_t> message) override {
    std::lock_guard lock(mutex);
    if (busy) return false;
    events.push_back("now " + std::to_string(message[1]));
    return true;
  }
  void handle(std::span<const std::uint8_t> message) override {
    std::unique_lock lock(mutex);
    events.push_back("later " + std::to_string(message[1]));
    changed.notify_all();
    changed.wait(lock, [&] { return !hold_delivery; });
  }
  void finish_handled_now() override {
    std::lock_guard lock(mutex);
    events.push_back("finish");
    changed.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool busy = false;
  bool hold_delivery = false;
};

TEST(InputDelivery, HandlesAtOnceWhenItCanAndNeverOvertakesWaitingMessages) {
  auto handler = std::make_shared<RecordingHandler>();
  InputDelivery delivery(handler, /*handle_on_service_thread=*/true);
  const auto note = [](std::uint8_t n) { return std::vector<std::uint8_t>{0x90, n, 0x7F}; };

  delivery.receive(note(1));  // at once; its finish follows on the delivery thread
  ASSERT_TRUE(handler->wait_for(2));
  {
    std::lock_guard lock(handler->mutex);
    handler->busy = true;
    handler->hold_delivery = true;
  }
  delivery.receive(note(2));  // gives up: to the delivery thread, which then stays inside
  ASSERT_TRUE(handler->wait_for(3));
  {
    std::lock_guard lock(handler->mutex);
    handler->busy = false;
  }
  delivery.receive(note(3));  // could be handled at once, but 2 is still being delivered
  delivery.receive(note(4));
  {
    std::lock_guard lock(handler->mutex);
    handler->hold_delivery = false;
    handler->changed.notify_all();
  }
  ASSERT_TRUE(handler->wait_for(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the delivery thread leaves 4
  delivery.receive(note(5));                                    // caught up again
  ASSERT_TRUE(handler->wait_for(7));
  std::lock_guard lock(handler->mutex);
  EXPECT_EQ(handler->events, (std::vector<std::string>{"now 1", "finish", "later 2", "later 3",
                                                       "later 4", "now 5", "finish"}));
}

TEST(InputDelivery, AServiceThatMustNotSendDeliversEverythingLater) {
  auto handler = std::make_shared<RecordingHandler>();
  InputDelivery delivery(handler, /*handle_on_service_thread=*/false);
  delivery.receive(std::vector<std::uint8_t>{0x90, 7, 0x7F});
  delivery.receive(std::vector<std::uint8_t>{0xF8});
  ASSERT_TRUE(handler->wait_for(1));
  std::lock_guard lock(handler->mutex);
  EXPECT_EQ(handler->events, std::vector<std::string>{"later 7"});
}

#ifdef _WIN32  // RtMidi is the service on Windows only
TEST(RtMidiPortId, AWindowsPortKeepsItsIdentifierWhenItsPositionMoves) {
  EXPECT_EQ(rtmidi_port_id("APC mini mk2 1"), "APC mini mk2");
  EXPECT_EQ(rtmidi_port_id("APC mini mk2 3"), "APC mini mk2");
  EXPECT_EQ(rtmidi_port_id("MIDIOUT2 (APC mini mk2) 12"), "MIDIOUT2 (APC mini mk2)");
  EXPECT_EQ(rtmidi_port_id("Synth 2000"), "Synth");
  EXPECT_EQ(rtmidi_port_id("7"), "7");  // nothing before the number
}
#endif

}  // namespace
}  // namespace gridlume
