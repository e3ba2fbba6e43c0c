// The fake's devices: the category enumerator, monikers, property bags.
#include "fake_directshow/fake_objects.h"

namespace vistrel::camera::fake {

namespace {

class Bag final : public PropertyBag, Counted {
 public:
  Bag(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::PropertyBag), device_(device) {}
  HResult readFriendlyName(std::u16string& name) override {
    const HResult result = world_->enter(Step::ReadFriendlyName);
    if (result != kOk) return result;
    const Device device = world_->device(device_);
    if (!device.friendlyName) return kInvalidArgument;
    name = *device.friendlyName;
    return kOk;
  }

 private:
  int device_;
};

class DeviceMoniker final : public Moniker, Counted {
 public:
  DeviceMoniker(std::shared_ptr<World> world, int device)
      : Counted(std::move(world), Object::Moniker), device_(device) {}
  HResult bindToStorage(std::unique_ptr<PropertyBag>& bag) override {
    const HResult result = world_->enter(Step::BindToStorage, std::to_string(device_));
    if (result != kOk) return result;
    if (world_->device(device_).storageBindFails) return kFail;
    bag = std::make_unique<Bag>(world_, device_);
    return kOk;
  }
  HResult bindToObject(std::unique_ptr<Filter>& captureFilter) override {
    const HResult result = world_->enter(Step::BindToObject, std::to_string(device_));
    if (result != kOk) return result;
    if (world_->device(device_).objectBindFails) return kFail;
    captureFilter = std::make_unique<CaptureFilter>(world_, device_);
    return kOk;
  }

 private:
  int device_;
};

class Monikers final : public MonikerEnumerator, Counted {
 public:
  Monikers(std::shared_ptr<World> world, std::uint32_t count)
      : Counted(std::move(world), Object::MonikerEnumerator), count_(count) {}
  HResult reset() override {
    const HResult result = world_->enter(Step::MonikerReset);
    if (result == kOk) position_ = 0;
    return result;
  }
  HResult skip(std::uint32_t count) override {
    const HResult result = world_->enter(Step::MonikerSkip, std::to_string(count));
    if (result != kOk) return result;
    const bool enough = count <= count_ - position_;
    position_ = enough ? position_ + count : count_;
    return enough ? kOk : kFalse;
  }
  HResult next(std::unique_ptr<Moniker>& moniker) override {
    const HResult result = world_->enter(Step::MonikerNext);
    if (result != kOk) return result;
    if (position_ >= count_) return kFalse;
    moniker = std::make_unique<DeviceMoniker>(world_, static_cast<int>(position_++));
    return kOk;
  }

 private:
  std::uint32_t count_;
  std::uint32_t position_ = 0;
};

class DeviceEnum final : public DeviceEnumerator, Counted {
 public:
  explicit DeviceEnum(std::shared_ptr<World> world)
      : Counted(std::move(world), Object::DeviceEnumerator) {}
  HResult createVideoInputEnumerator(std::unique_ptr<MonikerEnumerator>& monikers) override {
    const HResult result = world_->enter(Step::CreateVideoInputEnumerator);
    if (result != kOk) return result;
    size_t count;
    {
      std::lock_guard<std::mutex> lock(world_->mutex);
      count = world_->devices.size();
    }
    if (count == 0) return kFalse;  // an empty category gives no enumerator
    monikers = std::make_unique<Monikers>(world_, static_cast<std::uint32_t>(count));
    return kOk;
  }
};

}  // namespace

std::unique_ptr<DeviceEnumerator> makeDeviceEnumerator(std::shared_ptr<World> world) {
  return std::make_unique<DeviceEnum>(std::move(world));
}

}  // namespace vistrel::camera::fake
