// The per-frame cost of vistrel-vmc: what the library's output thread pays (a copy into the
// queue), and what the sender thread pays per result (mapping, encoding the bundle with
// oscpack, a sendto per datagram on loopback), with the presets alone and with perfect sync.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "vmc/avatar_frame.h"
#include "vmc/udp_sender.h"
#include "vmc/vmc_bundle.h"
#include "vmc/vmc_sender.h"

namespace vistrel {

namespace {

VistrelFaceState sampleState(uint32_t frame) {
  VistrelFaceState s{};
  s.size = sizeof s;
  s.version = VISTREL_FACE_STATE_VERSION;
  s.hasFace = 1;
  s.frame = frame;
  s.captureTime = frame / 30.0;
  s.rotation[0] = 0.1f;
  s.rotation[1] = -0.2f;
  s.rotation[2] = 0.05f;
  s.rotation[3] = 0.97f;
  s.translation[2] = -55;
  for (int k = 0; k < VISTREL_ARKIT_COUNT; ++k) s.arkit[k] = 0.019f * k;
  return s;
}

// A bound socket that is never read: the kernel drops what overflows it, and sendto still
// does all its work.
class LoopbackSink {
 public:
  LoopbackSink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackSink() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

void BM_MapAndEncode(benchmark::State& state) {
  AvatarMapper mapper(AvatarOptions{true, state.range(0) != 0, state.range(1) != 0});
  VmcBundleWriter writer;
  AvatarFrame frame;
  uint32_t n = 1;
  size_t bytes = 0, datagrams = 0;
  for (auto _ : state) {
    mapper.map(sampleState(n++), frame);
    const std::vector<std::string>& bundles = writer.write(frame);
    benchmark::DoNotOptimize(bundles.data());
    datagrams = bundles.size();
    bytes = 0;
    for (const std::string& b : bundles) bytes += b.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["datagrams"] = static_cast<double>(datagrams);
}
BENCHMARK(BM_MapAndEncode)->ArgNames({"neck", "perfectSync"})->Args({0, 0})->Args({1, 1});

void BM_MapEncodeAndSend(benchmark::State& state) {
  LoopbackSink sink;
  UdpSender socket;
  std::string error;
  if (!socket.open("127.0.0.1", sink.port(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  AvatarMapper mapper(AvatarOptions{true, false, state.range(0) != 0});
  VmcBundleWriter writer;
  AvatarFrame frame;
  uint32_t n = 1;
  for (auto _ : state) {
    mapper.map(sampleState(n++), frame);
    for (const std::string& b : writer.write(frame)) socket.send(b.data(), b.size());
  }
  state.counters["dropped"] = static_cast<double>(socket.dropped());
}
BENCHMARK(BM_MapEncodeAndSend)->ArgName("perfectSync")->Arg(0)->Arg(1);

// The output thread's share: the pacer and a copy into the bounded queue (the sender thread is
// not started, so the queue stays full and every push also drops the oldest).
void BM_OfferOnOutputThread(benchmark::State& state) {
  UdpSender socket;
  VmcSender sender(socket, AvatarOptions{}, 0);
  uint32_t n = 1;
  const VistrelFaceState base = sampleState(1);
  for (auto _ : state) {
    VistrelFaceState s = base;
    s.frame = n++;
    sender.offer(s);
  }
}
BENCHMARK(BM_OfferOnOutputThread);

}  // namespace

}  // namespace vistrel

BENCHMARK_MAIN();
