#include "vmc/unity_coordinates.h"

#include <cmath>

namespace vistrel {

Quaternion UnityCoordinates::rotation(const Quaternion& view) const {
  const Quaternion q = normalised(view);
  if (!mirror_) return q;
  return Quaternion{q.x, -q.y, -q.z, q.w};
}

Vector3 UnityCoordinates::position(const Vector3& cm) const {
  const float x = mirror_ ? -cm.x : cm.x;
  return Vector3{x * 0.01f, cm.y * 0.01f, cm.z * 0.01f};
}

Quaternion normalised(const Quaternion& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!std::isfinite(n) || n < 1e-6f) return Quaternion{};
  const float s = (q.w < 0 ? -1.0f : 1.0f) / n;  // q and -q are the same turn
  return Quaternion{q.x * s, q.y * s, q.z * s, q.w * s};
}

Quaternion fractionOf(const Quaternion& q, float share) {
  const Quaternion u = normalised(q);
  const float sinHalf = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  if (sinHalf < 1e-7f) return Quaternion{};
  const float half = std::atan2(sinHalf, u.w) * share;
  const float k = std::sin(half) / sinHalf;
  return Quaternion{u.x * k, u.y * k, u.z * k, std::cos(half)};
}

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  return Quaternion{
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector3 rotate(const Quaternion& q, const Vector3& v) {
  // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const float tx = 2 * (q.y * v.z - q.z * v.y);
  const float ty = 2 * (q.z * v.x - q.x * v.z);
  const float tz = 2 * (q.x * v.y - q.y * v.x);
  return Vector3{v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
                 v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

}  // namespace vistrel
