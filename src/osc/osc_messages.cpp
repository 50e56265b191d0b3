#include "osc/osc_messages.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace gridlume {

namespace {

constexpr const char* PAD = "/gridlume/pad";
constexpr const char* PRESET = "/gridlume/preset";
constexpr const char* PRESS = "/gridlume/press";
constexpr const char* RELEASE = "/gridlume/release";
constexpr const char* SYNC = "/gridlume/sync";
constexpr const char* LIT = "/gridlume/lit";
constexpr const char* COLOR = "/gridlume/color";
constexpr const char* TRACK = "/gridlume/track";
constexpr const char* SCENE = "/gridlume/scene";
constexpr const char* TEMPO = "/gridlume/tempo";
// Bundles inside bundles are followed this deep.
constexpr int BUNDLE_DEPTH_LIMIT = 8;

template <class Write>
OscPacket encode(std::size_t payload, Write&& write) {
  OscPacket buffer(payload + 64);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  write(stream);
  buffer.resize(stream.Size());
  return buffer;
}

// An argument as a whole number: an int32, or a float without a fraction (Pure Data, TouchOSC
// and Open Stage Control send numbers as floats); with `truth`, T and F as 1 and 0 too.
std::optional<int> whole_number(const osc::ReceivedMessageArgument& argument, bool truth) {
  if (argument.IsInt32()) return argument.AsInt32Unchecked();
  if (argument.IsFloat()) {
    const float value = argument.AsFloatUnchecked();
    if (value >= -1e6f && value <= 1e6f && value == std::floor(value))
      return static_cast<int>(value);
    return std::nullopt;
  }
  if (truth && argument.IsBool()) return argument.AsBoolUnchecked() ? 1 : 0;
  return std::nullopt;
}

// What a command's arguments must be: how many whole numbers, which of them may be T or F,
// and the range each must lie in.
struct NumberRule {
  int low, high;
  bool truth;
  const char* name;
};

constexpr NumberRule ROW = {0, GRID_SIZE - 1, false, "row"};
constexpr NumberRule COLUMN = {0, GRID_SIZE - 1, false, "column"};
constexpr NumberRule CHANNEL = {0, 255, false, "colour value"};
constexpr NumberRule BUTTON = {0, 7, false, "button"};

// The whole numbers of `message`, each checked against its rule; none, with the problem
// said, when they are not.
std::optional<std::vector<int>> numbers(const osc::ReceivedMessage& message,
                                        std::span<const NumberRule> rules, const char* shape,
                                        DecodedOsc& decoded) {
  const std::string address = message.AddressPattern();
  const std::string types(message.TypeTags() ? message.TypeTags() : "", message.ArgumentCount());
  std::vector<int> values;
  if (message.ArgumentCount() == rules.size()) {
    auto argument = message.ArgumentsBegin();
    for (const NumberRule& rule : rules) {
      const std::optional<int> value = whole_number(*argument++, rule.truth);
      if (!value) break;
      values.push_back(*value);
    }
  }
  if (values.size() != rules.size()) {
    decoded.problems.push_back(address + " takes " + shape + ", not '" + types + "'");
    return std::nullopt;
  }
  const auto outside = [&](std::size_t i) {
    return values[i] < rules[i].low || values[i] > rules[i].high;
  };
  // A pad's place is said as the window counts it.
  if (rules.size() >= 2 && rules[0].name == ROW.name && rules[1].name == COLUMN.name &&
      (outside(0) || outside(1))) {
    decoded.problems.push_back(address + ": no pad at row " + std::to_string(values[0]) +
                               ", column " + std::to_string(values[1]));
    return std::nullopt;
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (values[i] < rules[i].low || values[i] > rules[i].high) {
      decoded.problems.push_back(address + ": " + rules[i].name + " " + std::to_string(values[i]) +
                                 " is not between " + std::to_string(rules[i].low) + " and " +
                                 std::to_string(rules[i].high));
      return std::nullopt;
    }
  }
  return values;
}

OscCommand command_of(OscCommand::Kind kind) {
  OscCommand command;
  command.kind = kind;
  return command;
}

void decode_message(const osc::ReceivedMessage& message, DecodedOsc& decoded) {
  const std::string_view address = message.AddressPattern();
  const std::string types(message.TypeTags() ? message.TypeTags() : "", message.ArgumentCount());
  using Kind = OscCommand::Kind;
  if (address == PRESET) {
    if (types != "s") {
      decoded.problems.push_back(std::string(PRESET) + " takes one string, not '" + types + "'");
      return;
    }
    OscCommand command = command_of(Kind::ApplyPreset);
    command.preset = message.ArgumentsBegin()->AsString();
    decoded.commands.push_back(command);
  } else if (address == SYNC) {
    if (message.ArgumentCount() != 0) {
      decoded.problems.push_back(std::string(SYNC) + " takes no arguments, not '" + types + "'");
      return;
    }
    decoded.commands.push_back(command_of(Kind::Sync));
  } else if (address == PRESS || address == RELEASE) {
    const NumberRule rules[] = {ROW, COLUMN};
    const auto values = numbers(message, rules, "two numbers, ROW and COL", decoded);
    if (!values) return;
    OscCommand command = command_of(address == PRESS ? Kind::Press : Kind::Release);
    command.row = (*values)[0];
    command.col = (*values)[1];
    decoded.commands.push_back(command);
  } else if (address == LIT) {
    const NumberRule rules[] = {ROW, COLUMN, {0, 1, true, "state"}};
    const auto values = numbers(message, rules, "three numbers, ROW COL LIT", decoded);
    if (!values) return;
    OscCommand command = command_of(Kind::SetLit);
    command.row = (*values)[0];
    command.col = (*values)[1];
    command.lit = (*values)[2] == 1;
    decoded.commands.push_back(command);
  } else if (address == COLOR) {
    const NumberRule rules[] = {ROW, COLUMN, CHANNEL, CHANNEL, CHANNEL};
    const auto values = numbers(message, rules, "five numbers, ROW COL R G B", decoded);
    if (!values) return;
    OscCommand command = command_of(Kind::SetColor);
    command.row = (*values)[0];
    command.col = (*values)[1];
    command.color = {static_cast<std::uint8_t>((*values)[2]),
                     static_cast<std::uint8_t>((*values)[3]),
                     static_cast<std::uint8_t>((*values)[4])};
    decoded.commands.push_back(command);
  } else if (address == TRACK || address == SCENE) {
    const NumberRule rules[] = {BUTTON, {0, 2, true, "state"}};
    const auto values = numbers(message, rules, "two numbers, N and STATE", decoded);
    if (!values) return;
    OscCommand command = command_of(Kind::ButtonLed);
    command.button = (address == TRACK ? 0 : SCENE_BUTTONS) + (*values)[0];
    command.value = static_cast<std::uint8_t>((*values)[1]);
    decoded.commands.push_back(command);
  } else if (address == TEMPO) {
    const auto argument = message.ArgumentsBegin();
    if (message.ArgumentCount() != 1 || !(argument->IsInt32() || argument->IsFloat())) {
      decoded.problems.push_back(std::string(TEMPO) + " takes one number, BPM, not '" + types +
                                 "'");
      return;
    }
    const double bpm =
        argument->IsInt32() ? argument->AsInt32Unchecked() : argument->AsFloatUnchecked();
    if (!(bpm >= MIN_BPM && bpm <= MAX_BPM)) {
      char said[32];
      std::snprintf(said, sizeof said, "%g", bpm);
      decoded.problems.push_back(std::string(TEMPO) + ": " + said + " BPM is not between " +
                                 std::to_string(static_cast<int>(MIN_BPM)) + " and " +
                                 std::to_string(static_cast<int>(MAX_BPM)));
      return;
    }
    OscCommand command = command_of(Kind::SetTempo);
    command.bpm = bpm;
    decoded.commands.push_back(command);
  } else {
    decoded.problems.push_back("no command " + std::string(address));
  }
}

// Whether each element of a bundle fits in what is left of it. oscpack 1.1.0 adds an element's
// size to its position in 32 bits, and loops for ever on a size of 2^32 - 4: the sizes are
// checked here first.
bool bundle_elements_fit(const char* bundle, std::size_t size) {
  constexpr std::size_t HEADER = 16;  // "#bundle\0" and the time tag
  if (size < HEADER) return true;     // oscpack refuses it on its own
  for (std::size_t at = HEADER; at < size;) {
    if (size - at < 4) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(bundle + at);
    const std::uint32_t element =
        std::uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    if (element > size - at - 4) return false;
    at += 4 + std::size_t{element};
  }
  return true;
}

// Where an OSC string that starts at `at` ends: after its first zero, padded with zeros to a
// multiple of four bytes; none when it runs past the end or its padding holds other bytes.
std::optional<std::size_t> string_end(std::string_view bytes, std::size_t at) {
  const std::size_t zero = bytes.find('\0', at);
  if (zero == std::string_view::npos) return std::nullopt;
  const std::size_t end = (zero + 4) & ~std::size_t{3};
  if (end > bytes.size() || bytes.find_first_not_of('\0', zero) < end) return std::nullopt;
  return end;
}

// A message read strictly, before oscpack 1.1.0 reads it: oscpack takes strings padded with
// other bytes and anything after an empty type tag string, which hides bytes after the last
// argument, and it reads past the message's end for a blob ('b') whose size is too large.
struct MessageLayout {
  std::string_view tags;  // after the comma
  std::size_t arguments;  // where they begin
};
std::optional<MessageLayout> message_layout(std::string_view bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  const std::optional<std::size_t> address = string_end(bytes, 0);
  if (!address) return std::nullopt;
  if (*address == bytes.size()) return MessageLayout{{}, *address};
  if (bytes[*address] != ',') return std::nullopt;
  const std::optional<std::size_t> arguments = string_end(bytes, *address);
  if (!arguments) return std::nullopt;
  const std::size_t first = *address + 1;
  return MessageLayout{bytes.substr(first, bytes.find('\0', first) - first), *arguments};
}

// Where the arguments of the kinds the commands take ("isfTF") end; none when one runs past
// the message.
std::optional<std::size_t> arguments_end(std::string_view bytes, const MessageLayout& layout) {
  std::size_t at = layout.arguments;
  for (const char tag : layout.tags) {
    if (tag == 'i' || tag == 'f') {
      at += 4;
    } else if (tag == 's') {
      const std::optional<std::size_t> end = string_end(bytes, at);
      if (!end) return std::nullopt;
      at = *end;
    }
    if (at > bytes.size()) return std::nullopt;
  }
  return at;
}

void decode_element(const osc::ReceivedPacket& packet, int depth, DecodedOsc& decoded) {
  if (!packet.IsBundle()) {
    const std::string_view bytes(packet.Contents(), packet.Size());
    const std::optional<MessageLayout> layout = message_layout(bytes);
    if (!layout) {
      decoded.problems.push_back("malformed message: its strings must end in zeros");
      return;
    }
    if (layout->tags.find_first_not_of("isfTF") != std::string_view::npos) {
      decoded.problems.push_back("arguments of types '" + std::string(layout->tags) +
                                 "' are not taken");
      return;
    }
    // A message ends with its last argument: bytes after it make it malformed.
    const std::optional<std::size_t> end = arguments_end(bytes, *layout);
    if (!end) {
      decoded.problems.push_back("malformed message: its arguments run past its end");
      return;
    }
    if (*end < bytes.size()) {
      decoded.problems.push_back(std::to_string(bytes.size() - *end) +
                                 " bytes after the last argument");
      return;
    }
    decode_message(osc::ReceivedMessage(packet), decoded);
    return;
  }
  if (depth >= BUNDLE_DEPTH_LIMIT) {
    decoded.problems.push_back("bundles nested too deep");
    return;
  }
  if (!bundle_elements_fit(packet.Contents(), packet.Size())) {
    decoded.problems.push_back("a bundle element is larger than the bundle");
    return;
  }
  const osc::ReceivedBundle bundle(packet);
  for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
    // Each element stands alone: a malformed one is dropped, the others still count.
    try {
      decode_element(osc::ReceivedPacket(element->Contents(), element->Size()), depth + 1, decoded);
    } catch (const osc::Exception& error) {
      decoded.problems.push_back(error.what());
    }
  }
}

}  // namespace

std::vector<OscPacket> encode_pad_state_change(const PadStateChange& change) {
  std::vector<OscPacket> packets;
  packets.reserve(change.pads.size() + 1);
  if (change.applied_preset) {
    packets.push_back(encode(change.applied_preset->size(), [&](osc::OutboundPacketStream& out) {
      out << osc::BeginMessage(PRESET) << change.applied_preset->c_str() << osc::EndMessage;
    }));
  }
  if (change.control) {
    static constexpr const char* ADDRESSES[] = {"/gridlume/fader", TRACK, SCENE, "/gridlume/shift"};
    const ControlMessage& control = *change.control;
    packets.push_back(encode(0, [&](osc::OutboundPacketStream& out) {
      out << osc::BeginMessage(ADDRESSES[static_cast<int>(control.kind)]);
      if (control.kind != ControlMessage::Kind::Shift) out << osc::int32(control.index);
      out << osc::int32(control.value) << osc::EndMessage;
    }));
  }
  for (const PadState& pad : change.pads) {
    packets.push_back(encode(0, [&](osc::OutboundPacketStream& out) {
      out << osc::BeginMessage(PAD) << osc::int32(pad.row) << osc::int32(pad.col)
          << osc::int32(pad.lit ? 1 : 0) << osc::EndMessage;
    }));
  }
  return packets;
}

DecodedOsc decode_osc_packet(std::span<const char> packet) {
  DecodedOsc decoded;
  if (packet.size() > OSC_PACKET_LIMIT) {
    decoded.problems.push_back("packet larger than " + std::to_string(OSC_PACKET_LIMIT) + " bytes");
    return decoded;
  }
  try {
    decode_element(osc::ReceivedPacket(packet.data(),
                                       static_cast<osc::osc_bundle_element_size_t>(packet.size())),
                   0, decoded);
  } catch (const osc::Exception& error) {
    decoded.problems.push_back(error.what());
  }
  return decoded;
}

}  // namespace gridlume
