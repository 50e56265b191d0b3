// The press path on the MIDI service's thread allocates nothing: this file replaces the global
// allocation functions of the test program with ones that count, on the counting thread only.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "actions/action_runner.h"
#include "device/input_delivery.h"
#include "osc/osc_output.h"
#include "state/input_routers.h"
#include "state/shared_state.h"

// The replacements pair malloc with free, which GCC cannot see through once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace gridlume {
namespace {

// An output that takes every message and keeps nothing, as a MIDI service's ring would. The
// delivery thread may send while the test reads the count.
class SinkOutput : public MidiOutput {
 public:
  SendResult send(std::span<const std::uint8_t> message) override {
    bytes += message.size();
    return SendResult::Sent;
  }
  std::atomic<std::size_t> bytes = 0;
};

// Every kind of message the controller and a feedback peer send, through the delivery as the
// service's thread hands it on: pads of each behaviour (a radio press darkens another pad),
// a fader passed on, a feedback state and a button LED. Their LEDs, the forward output and an
// OSC target all hear of them, and every pad has actions on press, release, lit and dark.
TEST(PressPath, AllocatesNothingOnTheServicesThread) {
  InitialState initial;
  initial.grid.pads[0][0].mode = PadMode::toggle();
  initial.grid.pads[0][1].mode = PadMode::momentary();
  initial.grid.pads[1][0].mode = initial.grid.pads[1][1].mode = PadMode::radio(1);
  initial.grid.lit[1][1] = true;
  initial.grid.pads[2][0].mode = PadMode::toggle();
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row)
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col)
      for (const ActionTrigger on :
           {ActionTrigger::Press, ActionTrigger::Release, ActionTrigger::Lit, ActionTrigger::Dark})
        initial.actions.push_back({{row, col}, on, MidiAction{{0xB0, 20, 127}}});
  auto state = std::make_shared<SharedState>(initial);
  state->engine().actions().set_queue(std::make_shared<ActionRunner>(ActionOutlets{
      [](std::span<const std::uint8_t>) { return true; }, [](const std::string&) {}}));
  auto output = std::make_unique<SinkOutput>();
  SinkOutput& leds = *output;
  state->engine().outputs().set_link(DeviceLink(std::move(output), "sink", nullptr));
  state->engine().outputs().set_forward(std::make_unique<SinkOutput>());
  state->engine().outputs().add_listener(std::make_shared<OscOutput>(OscEndpoint{"127.0.0.1", 9}));
  InputDelivery controller(std::make_shared<ControllerRouter>(*state), true);
  InputDelivery feedback(std::make_shared<FeedbackRouter>(*state), true);
  const std::uint8_t messages[][3] = {
      {0x90, 0x38, 0x7F}, {0x80, 0x38, 0x00},  // toggle on
      {0x90, 0x39, 0x7F}, {0x80, 0x39, 0x00},  // momentary lit, dark
      {0x90, 0x30, 0x7F},                      // radio: (1, 0) lit, (1, 1) dark
      {0xB0, 0x30, 0x40},                      // fader 1
      {0x90, 0x7A, 0x7F},                      // Shift
  };
  const std::uint8_t from_peer[][3] = {{0x90, 0x28, 0x7F}, {0x90, 0x64, 0x01}};
  leds.bytes = 0;

  counting = true;
  for (const auto& message : messages) controller.receive(message);
  for (const auto& message : from_peer) feedback.receive(message);
  counting = false;

  EXPECT_EQ(allocations, 0);
  // Handled there and then, unless the delivery thread was busy finishing the one before.
  const auto all_handled = [&] {
    const PadGrid grid = state->engine().grid_snapshot();
    return grid.lit[0][0] && grid.lit[1][0] && grid.lit[2][0] && !grid.lit[0][1] && !grid.lit[1][1];
  };
  for (int wait = 0; wait < 200 && !all_handled(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(all_handled());
  EXPECT_GT(leds.bytes.load(), 0u);
}

}  // namespace
}  // namespace gridlume
