#include "osc/osc_messages.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <optional>
#include <string_view>

namespace gridlume {

namespace {

constexpr const char* PAD = "/gridlume/pad";
constexpr const char* PRESET = "/gridlume/preset";
constexpr const char* PRESS = "/gridlume/press";
constexpr const char* RELEASE = "/gridlume/release";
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

void decode_message(const osc::ReceivedMessage& message, DecodedOsc& decoded) {
  const std::string_view address = message.AddressPattern();
  const std::string types(message.TypeTags() ? message.TypeTags() : "", message.ArgumentCount());
  if (address == PRESET) {
    if (types != "s") {
      decoded.problems.push_back(std::string(PRESET) + " takes one string, not '" + types + "'");
      return;
    }
    decoded.commands.push_back(
        {OscCommand::Kind::ApplyPreset, message.ArgumentsBegin()->AsString()});
    return;
  }
  if (address != PRESS && address != RELEASE) {
    decoded.problems.push_back("no command " + std::string(address));
    return;
  }
  if (types != "ii") {
    decoded.problems.push_back(std::string(address) + " takes two int32, not '" + types + "'");
    return;
  }
  auto argument = message.ArgumentsBegin();
  const osc::int32 row = argument->AsInt32();
  const osc::int32 col = (++argument)->AsInt32();
  if (row < 0 || row >= GRID_SIZE || col < 0 || col >= GRID_SIZE) {
    decoded.problems.push_back(std::string(address) + ": no pad at row " + std::to_string(row) +
                               ", column " + std::to_string(col));
    return;
  }
  decoded.commands.push_back(
      {address == PRESS ? OscCommand::Kind::Press : OscCommand::Kind::Release, {}, row, col});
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

// Where a padded OSC string that starts at `at` ends, read as oscpack 1.1.0 reads it: only the
// last byte of each four is looked at for the terminating zero.
std::optional<std::size_t> padded_string_end(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  if (bytes[at] == '\0') return at + 4;
  std::size_t last = at + 3;
  while (last < bytes.size() - 1 && bytes[last] != '\0') last += 4;
  if (last >= bytes.size() || bytes[last] != '\0') return std::nullopt;
  return last + 1;
}

// The type tags (after the comma) oscpack will go through for this message; none when it
// finds none or refuses the message anyway. oscpack 1.1.0 reads past the message's end for a
// blob ('b') whose size is too large, so a message is only handed to it when its arguments
// are of the kinds the commands take.
std::optional<std::string_view> raw_type_tags(const char* message, std::size_t size) {
  const std::string_view bytes(message, size);
  if (size % 4 != 0) return std::nullopt;
  const std::optional<std::size_t> tags = padded_string_end(bytes, 0);
  if (!tags || *tags >= size || bytes[*tags] != ',') return std::nullopt;
  if (!padded_string_end(bytes, *tags)) return std::nullopt;
  const std::size_t first = *tags + 1;
  return bytes.substr(first, bytes.find('\0', first) - first);
}

void decode_element(const osc::ReceivedPacket& packet, int depth, DecodedOsc& decoded) {
  if (!packet.IsBundle()) {
    const auto tags = raw_type_tags(packet.Contents(), packet.Size());
    if (tags && tags->find_first_not_of("is") != std::string_view::npos) {
      decoded.problems.push_back("arguments of types '" + std::string(*tags) + "' are not taken");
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
