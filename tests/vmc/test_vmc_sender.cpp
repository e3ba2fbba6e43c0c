// The sender thread against a real OSC receiver (liblo's oscdump), fed with made-up face states
// of known pose and expression, and its queue when nothing takes from it.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vmc/bounded_queue.h"
#include "vmc/osc_receiver.h"
#include "vmc/vmc_sender.h"
#include "vmc/vmc_stream_checks.h"

namespace vistrel {

namespace {

constexpr float kPi = 3.14159265358979f;

VistrelFaceState stateWithRoll(uint32_t frame, float rollDegrees, bool face) {
  VistrelFaceState s{};
  s.size = sizeof s;
  s.version = VISTREL_FACE_STATE_VERSION;
  s.hasFace = face ? 1 : 0;
  s.frame = frame;
  s.captureTime = 100.0 + frame / 30.0;
  // Roll about the view's z axis, positive counter-clockwise in the delivered image.
  s.rotation[2] = std::sin(rollDegrees * kPi / 360);
  s.rotation[3] = std::cos(rollDegrees * kPi / 360);
  s.translation[2] = -60;
  s.arkit[VISTREL_ARKIT_JAW_OPEN] = 0.8f;
  s.arkit[VISTREL_ARKIT_EYE_BLINK_LEFT] = 1.0f;
  return s;
}

std::string dumpPath(const char* name) {
  return std::string(VISTREL_BINARY_DIR) + "/" + name + ".oscdump";
}

}  // namespace

TEST(VmcSender, ARealReceiverGetsOneWellFormedFramePerNewResult) {
  OscReceiver receiver;
  ASSERT_TRUE(receiver.start(dumpPath("vmc_sender"))) << "oscdump (liblo-tools) is missing";
  UdpSender socket;
  std::string error;
  ASSERT_TRUE(socket.open("127.0.0.1", receiver.port(), error)) << error;
  VmcSender sender(socket, AvatarOptions{/*mirror=*/true, /*neck=*/false, false}, /*rate=*/0);
  sender.start();
  const float rolls[] = {0, 10, 20, -15};
  uint32_t frame = 1;
  for (float roll : rolls) {
    const VistrelFaceState s = stateWithRoll(frame++, roll, true);
    sender.offer(s);
    sender.offer(s);  // the output thread repeats a result until the next one: sent once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sender.offer(stateWithRoll(frame++, 0, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sender.stop();

  std::vector<OscBundle> frames;
  ASSERT_TRUE(receiver.finish(frames, error)) << error;
  ASSERT_GE(frames.size(), 5u);
  for (const VmcCheck& c : checkVmcStream(frames, VmcStreamExpectation{})) {
    if (c.name.find("nine frames of ten") != std::string::npos) continue;  // one has none
    EXPECT_TRUE(c.ok) << c.name << ": " << c.detail;
  }
  // The results are the last five frames: the status may have gone out alone before them.
  const size_t first = frames.size() - 5;
  for (size_t i = 0; i < 4; ++i) {
    const OscBundle& b = frames[first + i];
    const OscMessage& head = b.messages[3];
    ASSERT_EQ(head.args[0], "Head");
    // Mirrored, a counter-clockwise lean in the delivered image stays counter-clockwise on the
    // receiver's screen: the crown leans to screen left, Unity +x.
    EXPECT_NEAR(unityRollDegrees(head.number(4), head.number(5), head.number(6), head.number(7)),
                rolls[i], 0.01)
        << "frame " << i;
    EXPECT_NEAR(b.messages[1].number(0) - frames[first].messages[1].number(0), i / 30.0, 1e-4)
        << "T follows the camera's clock from the first result";
    EXPECT_EQ(b.messages[5].args[0], "Blink_R");  // the user's left eye, mirrored
    EXPECT_EQ(b.messages[5].number(1), 1.0f);
    EXPECT_NEAR(b.messages[6].number(1), 0.8f, 1e-6f) << "A from the open jaw";
  }
  EXPECT_EQ(frames.back().messages.size(), 2u) << "without a face only OK and T";
  EXPECT_EQ(frames.back().messages[0].args[3], "0") << "tracking status 0 without a face";
  EXPECT_EQ(sender.counts().results, 5u);
}

TEST(VmcSender, WithoutResultsTheStatusGoesOutAtItsRateFromTheStart) {
  OscReceiver receiver;
  ASSERT_TRUE(receiver.start(dumpPath("vmc_sender_status"), OscDecoder::OscMin));
  UdpSender socket;
  std::string error;
  ASSERT_TRUE(socket.open("127.0.0.1", receiver.port(), error)) << error;
  VmcSender sender(socket, AvatarOptions{}, /*rate=*/0);
  sender.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sender.offer(stateWithRoll(1, 0, true));  // one result, then the camera stalls
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sender.stop();
  std::vector<OscBundle> frames;
  ASSERT_TRUE(receiver.finish(frames, error)) << error;
  int withPose = 0;
  for (const OscBundle& f : frames) {
    ASSERT_GE(f.messages.size(), 2u);
    EXPECT_EQ(f.messages[0].address, "/VMC/Ext/OK");
    EXPECT_EQ(f.messages[1].address, "/VMC/Ext/T");
    const bool pose = f.messages.size() > 2;
    withPose += pose ? 1 : 0;
    EXPECT_EQ(f.messages[0].args[3], pose ? "1" : "0") << "tracking only with the result";
  }
  EXPECT_EQ(withPose, 1);
  // 30 a second for a second, less the 0.1 s after the result that it stands for.
  EXPECT_GE(frames.size(), 24u);
  EXPECT_LE(frames.size(), 32u);
  EXPECT_LT(frames.front().messages[1].number(0), 0.05f) << "the first goes out at once";
  EXPECT_EQ(sender.counts().statuses + 1, frames.size());
}

TEST(VmcSender, RateCapKeepsTheAverageBelowTheCap) {
  OscReceiver receiver;
  ASSERT_TRUE(receiver.start(dumpPath("vmc_sender_rate")));
  UdpSender socket;
  std::string error;
  ASSERT_TRUE(socket.open("localhost", receiver.port(), error)) << error;
  VmcSender sender(socket, AvatarOptions{}, /*rate=*/10);
  sender.start();
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t frame = 1; std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
       ++frame) {
    sender.offer(stateWithRoll(frame, 0, true));  // about 60 results a second
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  sender.stop();
  std::vector<OscBundle> frames;
  ASSERT_TRUE(receiver.finish(frames, error)) << error;
  int results = 0;
  for (const OscBundle& f : frames) results += f.messages.size() > 2 ? 1 : 0;
  EXPECT_GE(results, 9);
  EXPECT_LE(results, 11);
}

TEST(BoundedQueue, AProducerNeverWaitsForAConsumerThatTakesNothing) {
  BoundedQueue<int> queue(4);
  for (int i = 0; i < 100; ++i) queue.push(i);  // nobody pops: returns at once every time
  EXPECT_EQ(queue.dropped(), 96u);
  int item = -1;
  for (int expected = 96; expected < 100; ++expected) {
    ASSERT_TRUE(queue.pop(item, std::chrono::milliseconds(0)));
    EXPECT_EQ(item, expected) << "the newest results are kept, oldest first";
  }
  EXPECT_FALSE(queue.pop(item, std::chrono::milliseconds(1)));
  queue.close();
  EXPECT_TRUE(queue.closed());
}

TEST(UdpSender, ASocketWithoutAReceiverLosesDatagramsWithoutWaiting) {
  UdpSender socket;
  std::string error;
  ASSERT_TRUE(socket.open("127.0.0.1", freeLoopbackPort(), error)) << error;
  const char datagram[64] = {};
  // Loopback refuses with ICMP port unreachable, reported on later sends: counted, not thrown.
  for (int i = 0; i < 50; ++i) socket.send(datagram, sizeof datagram);
  EXPECT_EQ(socket.sent() + socket.dropped(), 50u);
  EXPECT_FALSE(socket.open("no-such-host.invalid", 39539, error));
  EXPECT_NE(error.find("unknown host"), std::string::npos) << error;
  EXPECT_FALSE(socket.open("127.0.0.1", 70000, error));
}

}  // namespace vistrel
