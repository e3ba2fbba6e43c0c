// Requests to learn the user's neutral face again, from the receiving side: a line on standard
// input (Enter on the terminal), and with a port the VMC protocol's calibration request
// /VMC/Ext/Set/Calib/Exec (int mode), which an avatar app sends to the tracker that performs
// for it (/VMC/Ext/Set/Calib/Ready, its "get ready", asks for nothing here). Datagrams on the
// port are outside input: anything that is not a well-formed OSC packet is ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vistrel {

class CalibrationRequests {
 public:
  // Called on the requests' own threads with where the request came from ("the terminal",
  // "a calibration request").
  using Handler = std::function<void(const char* from)>;

  CalibrationRequests() = default;
  ~CalibrationRequests();
  CalibrationRequests(const CalibrationRequests&) = delete;
  CalibrationRequests& operator=(const CalibrationRequests&) = delete;

  // Reads standard input, and with `port` > 0 listens on that UDP port of every interface.
  // False with `error` when the port cannot be bound.
  bool start(int port, Handler handler, std::string& error);
  // No handler call begins after this returns. A read of standard input that is still waiting
  // ends with the program.
  void stop();

  // Whether one datagram asks for a calibration: an OSC message or bundle (nested too) that
  // holds /VMC/Ext/Set/Calib/Exec with an int32 mode.
  static bool asksToCalibrate(const char* data, size_t size);

 private:
  struct Shared {
    std::mutex mutex;
    Handler handler;  // empty once stopped
    void call(const char* from);
  };
  void listen();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::intptr_t socket_ = -1;
  std::atomic<bool> running_{false};
  std::thread listener_;
};

}  // namespace vistrel
