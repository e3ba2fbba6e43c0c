// The sender thread: takes face states from the library's output thread through a small
// bounded queue and turns each into the bundles of one VMC frame on the socket. The output
// thread only copies the record into the queue, so the network never holds up tracking.
// From start() on, while no result comes, it sends the status alone (OK and T) at the status
// rate, so a receiver sees the sender connected before the first face and through a stall.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "vistrel/vistrel.h"
#include "vmc/avatar_frame.h"
#include "vmc/bounded_queue.h"
#include "vmc/result_pacer.h"
#include "vmc/udp_sender.h"
#include "vmc/vmc_bundle.h"

namespace vistrel {

class VmcSender {
 public:
  // A few results of slack: more means the receiver would see old poses after a stall.
  static constexpr size_t kQueueCapacity = 4;
  // Status frames a second while no result comes (the --rate cap when that is lower).
  static constexpr double kStatusRate = 30;
  // Status frames fill in once no result came for this long (a camera's frames come faster),
  // or for two status periods where that is longer.
  static constexpr double kResultGap = 0.1;

  VmcSender(UdpSender& socket, const AvatarOptions& options, double rate);
  ~VmcSender();

  // Starts the thread and returns once it has sent the first status.
  void start();
  // Sends what is queued, then ends the thread.
  void stop();

  // On the library's output thread, for every face-state call.
  void offer(const VistrelFaceState& state);

  struct Counts {
    uint64_t results = 0;      // new results accepted by the pacer
    uint64_t queueDrops = 0;   // results the sender thread did not take in time
    uint64_t statuses = 0;     // status frames sent while no result came
    uint64_t bundles = 0;      // datagrams handed to the socket
    uint64_t socketDrops = 0;  // datagrams the socket did not take
  };
  Counts counts() const;

 private:
  void run(std::promise<void> firstSent);
  void send(AvatarFrame& frame, float time);
  // /VMC/Ext/T of a result: the program's clock at the first result, then the camera's clock
  // from there (even spacing whatever the tracking step's jitter), never going back.
  float resultTime(double captureTime, double now);
  float statusTime(double now);

  UdpSender& socket_;
  ResultPacer pacer_;    // output thread only
  AvatarMapper mapper_;  // sender thread only, as everything below but the counters
  VmcBundleWriter writer_;
  BoundedQueue<VistrelFaceState> queue_;
  double statusPeriod_;
  double start_ = 0;
  bool anchored_ = false;
  double anchorTime_ = 0, anchorCapture_ = 0;
  float lastTime_ = -1;
  std::thread thread_;
  std::atomic<uint64_t> results_{0};
  std::atomic<uint64_t> statuses_{0};
  std::atomic<uint64_t> bundles_{0};
  std::atomic<uint64_t> socketDrops_{0};
};

}  // namespace vistrel
