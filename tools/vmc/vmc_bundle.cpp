#include "vmc/vmc_bundle.h"

#include <cstdint>

#include "osc/OscOutboundPacketStream.h"

namespace vistrel {

namespace {

constexpr osc::int32 kLoaded = 1;
constexpr osc::int32 kNormalCalibration = 0;
// "#bundle\0", then the time tag 1: immediately.
constexpr char kBundleHead[16] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr size_t kSizeField = 4;  // each element's big-endian length

void transform(osc::OutboundPacketStream& p, const char* address, const BoneTransform& bone) {
  const Vector3& at = bone.position;
  const Quaternion& q = bone.rotation;
  p << osc::BeginMessage(address) << bone.name << at.x << at.y << at.z << q.x << q.y << q.z << q.w
    << osc::EndMessage;
}

}  // namespace

void VmcBundleWriter::add(const char* message, size_t size) {
  if (bundles_.empty() || bundles_.back().size() + kSizeField + size > kMaxDatagram) {
    bundles_.emplace_back(kBundleHead, sizeof kBundleHead);
  }
  std::string& bundle = bundles_.back();
  const uint32_t n = static_cast<uint32_t>(size);
  const char length[kSizeField] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                   static_cast<char>(n >> 8), static_cast<char>(n)};
  bundle.append(length, kSizeField);
  bundle.append(message, size);
}

const std::vector<std::string>& VmcBundleWriter::write(const AvatarFrame& frame) {
  bundles_.clear();
  // Each message on its own, then into the bundle it still fits in.
  auto put = [&](auto&& encode) {
    osc::OutboundPacketStream p(scratch_.data(), kMaxDatagram - sizeof kBundleHead - kSizeField);
    encode(p);
    add(p.Data(), p.Size());
  };
  try {
    put([&](osc::OutboundPacketStream& p) {
      p << osc::BeginMessage("/VMC/Ext/OK") << kLoaded << static_cast<osc::int32>(frame.calibration)
        << kNormalCalibration << static_cast<osc::int32>(frame.tracking ? 1 : 0) << osc::EndMessage;
    });
    put([&](osc::OutboundPacketStream& p) {
      p << osc::BeginMessage("/VMC/Ext/T") << frame.time << osc::EndMessage;
    });
    if (frame.pose) {
      put([&](osc::OutboundPacketStream& p) { transform(p, "/VMC/Ext/Root/Pos", frame.root); });
      for (const BoneTransform& bone : frame.bones) {
        put([&](osc::OutboundPacketStream& p) { transform(p, "/VMC/Ext/Bone/Pos", bone); });
      }
      for (const BlendValue& blend : frame.blends) {
        put([&](osc::OutboundPacketStream& p) {
          p << osc::BeginMessage("/VMC/Ext/Blend/Val") << blend.name << blend.value
            << osc::EndMessage;
        });
      }
      put([&](osc::OutboundPacketStream& p) {
        p << osc::BeginMessage("/VMC/Ext/Blend/Apply") << osc::EndMessage;
      });
    }
  } catch (const osc::Exception&) {
    bundles_.clear();  // a message larger than a datagram: nothing rather than part of the frame
  }
  return bundles_;
}

}  // namespace vistrel
