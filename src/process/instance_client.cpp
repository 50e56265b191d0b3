// A later start's side of the single instance, one for every platform: it connects over the
// platform's channel, believes nothing until the running copy greets as Gridlume, and waits
// for the greeting and the answer until INSTANCE_ANSWER_TIMEOUT after connecting.
#include "process/instance_server.h"

namespace gridlume {

namespace {

std::optional<std::string> receive_frame_by(InstanceChannel& channel,
                                            InstanceClock::time_point deadline) {
  std::string received;
  while (true) {
    bool refused = false;
    if (std::optional<std::string> payload = complete_instance_frame(received, refused))
      return payload;
    if (refused || !channel.receive(received, deadline))
      return complete_instance_frame(received, refused);
  }
}

// A channel to the running copy that has greeted as Gridlume, and when its answer is due.
struct GreetedChannel {
  std::unique_ptr<InstanceChannel> channel;
  InstanceClock::time_point deadline;
};

Result<GreetedChannel> connect_to_running_instance() {
  Result<OpenedChannel> opened = open_instance_channel();
  if (!opened) return fail(opened.error());
  GreetedChannel greeted{std::move(opened.value().channel),
                         InstanceClock::now() + INSTANCE_ANSWER_TIMEOUT};
  if (const Status greeting = check_greeting(receive_frame_by(*greeted.channel, greeted.deadline),
                                             opened.value().listener);
      !greeting)
    return fail(greeting.error());
  return greeted;
}

}  // namespace

Result<std::string> send_to_running_instance(const InstanceRequest& request) {
  Result<GreetedChannel> connected = connect_to_running_instance();
  if (!connected) return fail(connected.error());
  GreetedChannel& greeted = connected.value();
  std::optional<std::string> answer;
  if (greeted.channel->send(instance_frame(encode_request(expiring_from_now(request))),
                            greeted.deadline))
    answer = receive_frame_by(*greeted.channel, greeted.deadline);
  if (!answer) return fail("the running Gridlume did not answer");
  return *answer;
}

Status reach_running_instance() {
  if (Result<GreetedChannel> connected = connect_to_running_instance(); !connected)
    return fail(connected.error());
  return success();
}

}  // namespace gridlume
