// Reading a fuzz input as a sequence of small values; an exhausted input reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vistrel {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::size_t remaining() const { return size_ - position_; }
  const std::uint8_t* rest() const { return data_ + position_; }
  void skipAll() { position_ = size_; }

  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (std::uint32_t{u16()} << 16); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace vistrel
