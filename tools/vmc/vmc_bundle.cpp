#include "vmc/vmc_bundle.h"

#include "osc/OscOutboundPacketStream.h"

namespace vistrel {

namespace {

constexpr osc::int32 kLoaded = 1;
constexpr osc::int32 kCalibrated = 3;
constexpr osc::int32 kNormalCalibration = 0;

void transform(osc::OutboundPacketStream& p, const char* address, const char* name,
               const Vector3& at, const Quaternion& q) {
  p << osc::BeginMessage(address) << name << at.x << at.y << at.z << q.x << q.y << q.z << q.w
    << osc::EndMessage;
}

}  // namespace

size_t VmcBundleWriter::write(const AvatarFrame& frame) {
  try {
    osc::OutboundPacketStream p(buffer_.data(), buffer_.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/VMC/Ext/OK") << kLoaded << kCalibrated << kNormalCalibration
      << static_cast<osc::int32>(frame.tracking ? 1 : 0) << osc::EndMessage;
    p << osc::BeginMessage("/VMC/Ext/T") << frame.time << osc::EndMessage;
    if (frame.tracking) {
      transform(p, "/VMC/Ext/Root/Pos", "root", Vector3{}, Quaternion{});
      for (const BoneTransform& bone : frame.bones) {
        transform(p, "/VMC/Ext/Bone/Pos", bone.name, bone.position, bone.rotation);
      }
      for (const BlendValue& blend : frame.blends) {
        p << osc::BeginMessage("/VMC/Ext/Blend/Val") << blend.name << blend.value
          << osc::EndMessage;
      }
      p << osc::BeginMessage("/VMC/Ext/Blend/Apply") << osc::EndMessage;
    }
    p << osc::EndBundle;
    return p.Size();
  } catch (const osc::Exception&) {
    return 0;  // more than kCapacity: not sent rather than cut
  }
}

}  // namespace vistrel
