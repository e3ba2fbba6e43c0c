// The sender thread: takes face states from the library's output thread through a small
// bounded queue and turns each into one VMC bundle on the socket. The output thread only
// copies the record into the queue, so the network never holds up tracking.
#pragma once

#include <atomic>
#include <cstdint>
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

  VmcSender(UdpSender& socket, const AvatarOptions& options, double rate);
  ~VmcSender();

  void start();
  // Sends what is queued, then ends the thread.
  void stop();

  // On the library's output thread, for every face-state call.
  void offer(const VistrelFaceState& state);

  struct Counts {
    uint64_t results = 0;      // new results accepted by the pacer
    uint64_t queueDrops = 0;   // results the sender thread did not take in time
    uint64_t bundles = 0;      // bundles handed to the socket
    uint64_t socketDrops = 0;  // bundles the socket did not take
  };
  Counts counts() const;

 private:
  void run();

  UdpSender& socket_;
  ResultPacer pacer_;    // output thread only
  AvatarMapper mapper_;  // sender thread only
  VmcBundleWriter writer_;
  BoundedQueue<VistrelFaceState> queue_;
  std::thread thread_;
  std::atomic<uint64_t> results_{0};
  std::atomic<uint64_t> bundles_{0};
  std::atomic<uint64_t> socketDrops_{0};
};

}  // namespace vistrel
