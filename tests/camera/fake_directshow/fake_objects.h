// The fake's objects, shared by its source files: the world every object sees, the counting
// base, and the filters the graph builder recognises by type.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/directshow/directshow_formats.h"
#include "fake_directshow/fake_directshow.h"
#include "fake_directshow/media_type_list.h"

namespace vistrel::camera::fake {

struct World {
  struct Injection {
    Step step;
    HResult result;
    int remaining;
  };

  mutable std::mutex mutex;
  std::vector<Device> devices;
  std::vector<MediaType> currentFormats;  // one per device, what its pin streams now
  int screenBits = 32;
  std::vector<Injection> injections;
  std::vector<Call> calls;
  int created[kObjectKinds] = {};
  int destroyed[kObjectKinds] = {};
  std::atomic<long> frames{0};
  std::atomic<bool> streaming{false};
  // As wine's graph: no converter from a camera's YUY2 or RGB24 to the grabber's other RGB.
  bool converters = true;
  std::atomic<bool> deviceLost{false};
  std::condition_variable eventQueued;
  std::vector<long> events;  // under mutex, read by the graph's event interface
  SampleGrabberCallbackInterface* registeredCallback = nullptr;
  // COM as each thread has it, and every breach of its rules seen.
  std::map<std::thread::id, ThreadCom> threads;  // under mutex
  std::vector<std::string> comFaults;            // under mutex

  // Records the call; returns the injected result, or kOk.
  HResult enter(Step step, std::string detail = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    if (step != Step::InitializeThread && step != Step::UninitializeThread &&
        step != Step::ScreenBitsPerPixel && !threads[std::this_thread::get_id()].inCom()) {
      comFaults.push_back(std::string(stepName(step)) + " called on a thread outside COM");
    }
    calls.push_back({step, std::move(detail)});
    for (auto it = injections.begin(); it != injections.end(); ++it) {
      if (it->step == step && --it->remaining == 0) {
        const HResult result = it->result;
        injections.erase(it);
        return result;
      }
    }
    return kOk;
  }
  Device device(int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    return devices[index];
  }
  void count(Object kind, int* table) {
    std::lock_guard<std::mutex> lock(mutex);
    ++table[static_cast<int>(kind)];
  }
  // An object is made inside its thread's COM, and gone before that thread leaves it.
  void made(Object kind, std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex);
    ++created[static_cast<int>(kind)];
    ThreadCom& com = threads[thread];
    if (!com.inCom()) {
      comFaults.push_back("object kind " + std::to_string(static_cast<int>(kind)) +
                          " made on a thread outside COM");
    }
    ++com.objects;
  }
  void gone(Object kind, std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex);
    ++destroyed[static_cast<int>(kind)];
    --threads[thread].objects;
  }
};

class Counted {
 public:
  Counted(std::shared_ptr<World> world, Object kind)
      : world_(std::move(world)), kind_(kind), thread_(std::this_thread::get_id()) {
    world_->made(kind_, thread_);
  }
  ~Counted() { world_->gone(kind_, thread_); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  std::shared_ptr<World> world_;

 private:
  Object kind_;
  std::thread::id thread_;  // the one it was made on, whose COM it lives in
};

inline std::string formatDetail(const MediaType& type) {
  return subtypeName(type.subtype) + " " + std::to_string(type.width) + "x" +
         std::to_string(type.height) + "@" + std::to_string(type.avgTimePerFrame);
}

inline int channelsOf(const Guid& subtype) {
  if (subtype == guids::kSubtypeRgb8) return 1;
  if (subtype == guids::kSubtypeRgb555) return 2;
  if (subtype == guids::kSubtypeRgb24) return 3;
  if (subtype == guids::kSubtypeRgb32) return 4;
  return 0;
}

// What the Sample Grabber filter and its ISampleGrabber share.
struct GrabberState {
  MediaType type;
  SampleGrabberCallbackInterface* callback = nullptr;
  int which = -1;
};

class MediaTypes final : public MediaTypeList, Counted {
 public:
  MediaTypes(std::shared_ptr<World> world, std::vector<MediaType> types)
      : MediaTypeList(std::move(types)), Counted(std::move(world), Object::MediaTypeEnumerator) {}
};

class CapturePin final : public Pin, Counted {
 public:
  CapturePin(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::Pin), device_(device) {}
  HResult enumMediaTypes(std::unique_ptr<MediaTypeEnumerator>& types) override {
    const HResult result = world_->enter(Step::EnumMediaTypes);
    if (result != kOk) return result;
    types = std::make_unique<MediaTypes>(world_, world_->device(device_).mediaTypes);
    return kOk;
  }

 private:
  int device_;
};

class CaptureFilter final : public Filter, Counted {
 public:
  CaptureFilter(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::CaptureFilter), device_(device) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>& pins) override {
    const HResult result = world_->enter(Step::EnumPins);
    if (result != kOk) return result;
    if (world_->device(device_).hasPin)
      pins.push_back(std::make_unique<CapturePin>(world_, device_));
    return kOk;
  }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
  int device() const { return device_; }

 private:
  int device_;
};

class Grabber final : public SampleGrabber, Counted {
 public:
  Grabber(std::shared_ptr<World> world, std::shared_ptr<GrabberState> state)
      : Counted(std::move(world), Object::SampleGrabber), state_(std::move(state)) {}
  HResult setMediaType(const MediaType& type) override {
    const HResult result = world_->enter(Step::SetMediaType, subtypeDetail(type.subtype));
    if (result == kOk) state_->type = type;
    return result;
  }
  HResult setOneShot(bool oneShot) override {
    return world_->enter(Step::SetOneShot, oneShot ? "TRUE" : "FALSE");
  }
  HResult setBufferSamples(bool bufferSamples) override {
    return world_->enter(Step::SetBufferSamples, bufferSamples ? "TRUE" : "FALSE");
  }
  HResult setCallback(SampleGrabberCallbackInterface* callback, int which) override {
    const HResult result = world_->enter(Step::SetCallback, std::to_string(which));
    if (result != kOk) return result;
    state_->callback = callback;
    state_->which = which;
    std::lock_guard<std::mutex> lock(world_->mutex);
    world_->registeredCallback = callback;
    return kOk;
  }

 private:
  static std::string subtypeDetail(const Guid& subtype) {
    const int channels = channelsOf(subtype);
    return channels > 0 ? "RGB" + std::to_string(channels * 8) : subtypeName(subtype);
  }
  std::shared_ptr<GrabberState> state_;
};

class GrabberFilter final : public Filter, Counted {
 public:
  explicit GrabberFilter(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::GrabberFilter),
        state_(std::make_shared<GrabberState>()) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kOk; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>& grabber) override {
    const HResult result = world_->enter(Step::QuerySampleGrabber);
    if (result != kOk) return result;
    grabber = std::make_unique<Grabber>(world_, state_);
    return kOk;
  }
  const std::shared_ptr<GrabberState>& state() const { return state_; }

 private:
  std::shared_ptr<GrabberState> state_;
};

class NullRenderer final : public Filter, Counted {
 public:
  explicit NullRenderer(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::NullRenderer) {}
  HResult enumPins(std::vector<std::unique_ptr<Pin>>&) override { return kOk; }
  HResult querySampleGrabber(std::unique_ptr<SampleGrabber>&) override { return kNoInterface; }
};

std::unique_ptr<DeviceEnumerator> makeDeviceEnumerator(std::shared_ptr<World> world);
std::unique_ptr<FilterGraph> makeFilterGraph(std::shared_ptr<World> world);
std::unique_ptr<CaptureGraphBuilder> makeCaptureGraphBuilder(std::shared_ptr<World> world);

}  // namespace vistrel::camera::fake
