/*
 * Carries out what pad presses trigger, on a thread of its own. The pressing thread only pushes
 * into a ring and wakes the worker, which pops each action, fills in the pad's values and hands it
 * to the sender for its kind. Failures come back as lines through one sink, while dropped work is
 * counted and told in batches. The two threads share the ring, the wake signal, the drop counter
 * and the stop flag; the rest is used by the worker alone once it runs.
 */
#include "actions/action_runner.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <array>

#include "base/overloaded.h"

namespace gridlume {

namespace {

// Limits the whole packet, so the path and type tags count as well as the arguments.
constexpr std::size_t OSC_BUFFER_SIZE = 4096;
constexpr std::chrono::seconds DROPS_TOLD_EVERY{1};

std::string lit_text(bool lit) {
  return lit ? "1" : "0";
}

// Where `value` is exactly one of the pad's values, that value.
std::optional<std::int32_t> pad_value(std::string_view value, PadCell pad, bool lit) {
  if (value == "$row") return pad.row;
  if (value == "$col") return pad.col;
  if (value == "$lit") return lit ? 1 : 0;
  return std::nullopt;
}

// Needs at least one argument, and gives the name as configured, before any pad values are put in.
std::string quoted_program(const RunAction& run) {
  return "'" + run.arguments.front() + "'";
}

}  // namespace

// One pass from left to right, so inserted text is not searched again. For row 3, column 7,
// "$row-$col" gives "3-7" and "$rows" gives "3s"; any other "$" is copied as it stands.
std::string substitute_pad_values(std::string_view text, PadCell pad, bool lit) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("$row")) {
      result += std::to_string(pad.row);
    } else if (rest.starts_with("$col")) {
      result += std::to_string(pad.col);
    } else if (rest.starts_with("$lit")) {
      result += lit_text(lit);
    } else {
      result += text[at++];
      continue;
    }
    // All three names are four characters long.
    at += 4;
  }
  return result;
}

// The thread is declared last in the class, so the members that run() uses exist before it starts.
ActionRunner::ActionRunner(ActionOutlets outlets)
    : outlets_(std::move(outlets)),
      children_(
          [sink = outlets_.program_output](const std::string& line) { sink("action: " + line); }),
      http_(outlets_.failure),
      thread_([this] { run(); }) {}

ActionRunner::~ActionRunner() {
  // The flag must be set before the wake, or the thread could look, see nothing and sleep again.
  // Actions still in the ring are not carried out.
  stopping_.store(true);
  wake_.notify();
  thread_.join();
}

bool ActionRunner::fire(const FiredAction& action) noexcept {
  const bool queued = ring_->push(action);
  // Counted before the wake, so the woken thread finds the drop and can report it.
  if (!queued) dropped_.fetch_add(1);
  wake_.notify();
  return queued;
}

void ActionRunner::run() {
  FiredAction fired;
  while (!stopping_.load()) {
    while (ring_->pop(fired)) {
      if (stopping_.load()) return;
      carry_out(fired.set->actions[fired.index], fired.lit, fired.set->preset);
      fired = {};
    }
    osc_.deliver_looked_up(outlets_.failure);
    report_drops();
    // A report held back by the once-a-second limit needs a timed wait, or it would stay untold
    // until the next press.
    if (dropped_.load() > 0 || http_dropped_ > 0) {
      wake_.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(DROPS_TOLD_EVERY));
    } else {
      wake_.wait();
    }
  }
}

void ActionRunner::report_drops() {
  const auto now = std::chrono::steady_clock::now();
  if ((dropped_.load() == 0 && http_dropped_ == 0) || now - drops_told_ < DROPS_TOLD_EVERY) return;
  drops_told_ = now;
  // Reads and clears in one step, so a drop counted meanwhile by fire() goes into the next report.
  if (const std::uint64_t dropped = dropped_.exchange(0))
    outlets_.failure("action: " + std::to_string(dropped) +
                     (dropped == 1 ? " action" : " actions") + " dropped: more were waiting than " +
                     std::to_string(QUEUE_SIZE));
  if (const std::uint64_t dropped = std::exchange(http_dropped_, 0))
    outlets_.failure("action: " + std::to_string(dropped) +
                     (dropped == 1 ? " http request" : " http requests") +
                     " not made: too many were waiting");
}

void ActionRunner::carry_out(const PadAction& action, bool lit, const std::string& preset) {
  const PadCell pad = action.pad;
  std::visit(
      Overloaded{
          [&](const RunAction& run) {
            std::vector<std::string> arguments;
            // Each argument is filled in separately, so a value cannot split it in two.
            for (const std::string& argument : run.arguments)
              arguments.push_back(substitute_pad_values(argument, pad, lit));
            const EnvironmentVariables environment = {{"GRIDLUME_ROW", std::to_string(pad.row)},
                                                      {"GRIDLUME_COL", std::to_string(pad.col)},
                                                      {"GRIDLUME_LIT", lit_text(lit)},
                                                      {"GRIDLUME_PRESET", preset}};
            if (const Status started = children_.start(arguments, environment); !started)
              outlets_.failure("action: " + quoted_program(run) +
                               " not started: " + started.error());
          },
          [&](const OscAction& osc) { send_osc(osc, pad, lit); },
          [&](const MidiAction& midi) {
            if (!outlets_.send_midi || !outlets_.send_midi(midi.bytes))
              outlets_.failure("action: midi not sent: the port \"Gridlume\" is not open");
          },
          [&](const HttpAction& http) {
            HttpAction request{http.method, substitute_pad_values(http.url, pad, lit),
                               substitute_pad_values(http.body, pad, lit)};
            // Only counted here; report_drops() tells it later, so a burst gives one line.
            if (!http_.request(std::move(request))) ++http_dropped_;
          },
          [&](const KeysAction& keys) {
            const Result<KeyCombination> combination = parse_key_combination(keys.keys);
            const Status sent =
                combination ? keys_.send(combination.value()) : fail(combination.error());
            // That keys cannot be sent here at all is said once.
            if (!sent && !(keys_.unavailable() && std::exchange(keys_unavailable_told_, true)))
              outlets_.failure("action: keys " + keys.keys + ": " + sent.error());
          },
      },
      action.what);
}

void ActionRunner::send_osc(const OscAction& osc, PadCell pad, bool lit) {
  const std::string failed = "action: osc " + osc.path + " to " + osc.to + ": ";
  std::array<char, OSC_BUFFER_SIZE> buffer;
  osc::OutboundPacketStream packet(buffer.data(), buffer.size());
  try {
    packet << osc::BeginMessage(osc.path.c_str());
    for (const OscArgument& argument : osc.arguments) {
      if (const auto* text = std::get_if<std::string>(&argument)) {
        // An argument that is exactly "$row" goes out as an integer, while "row $row" goes out as
        // a string.
        if (const auto value = pad_value(*text, pad, lit)) {
          packet << static_cast<osc::int32>(*value);
        } else {
          packet << substitute_pad_values(*text, pad, lit).c_str();
        }
      } else if (const auto* number = std::get_if<std::int32_t>(&argument)) {
        packet << static_cast<osc::int32>(*number);
      } else {
        packet << std::get<float>(argument);
      }
    }
    packet << osc::EndMessage;
  } catch (const osc::Exception&) {
    return outlets_.failure(failed + "the message is longer than " +
                            std::to_string(OSC_BUFFER_SIZE) + " bytes");
  }
  osc_.send(osc.to, {packet.Data(), packet.Data() + packet.Size()}, failed, outlets_.failure);
}

}  // namespace gridlume
