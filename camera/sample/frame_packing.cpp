#include "camera/sample/frame_packing.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(VISTREL_PORTABLE_FRAME_PACKING)
#include <emmintrin.h>
#endif

namespace vistrel::camera::sample {

namespace {

constexpr int kChannels = 3;
constexpr int kBlock = 16;

// How a block is stored: its code in the row's table of codes (four to a byte), the bytes it
// takes, and the bias that makes its differences unsigned.
enum Code : std::uint8_t { kTwoBits, kFourBits, kSixBits, kRaw };
constexpr int kPayloadBytes[] = {4, 8, 12, 16};
constexpr int kBias[] = {2, 8, 32, 0};

// Differences in 2 bits: byte i of the payload holds values i, i + 4, i + 8 and i + 12, lowest
// bits first; in 4 bits: byte i holds values i (low half) and i + 8. So a whole word of payload
// unpacks to consecutive values with a shift and a mask.
void putTwoBits(const std::uint8_t* values, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(values[i] | values[i + 4] << 2 | values[i + 8] << 4 |
                                       values[i + 12] << 6);
  }
}

void putFourBits(const std::uint8_t* values, std::uint8_t* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(values[i] | values[i + 8] << 4);
}

Code codeFor(const std::uint8_t* row, const std::uint8_t* above) {
  // A difference d takes |d| values below zero or d + 1 from zero up: the bias it needs, less
  // one, is d or its complement, whichever is below 128.
  std::uint8_t widest = 0;
  for (int k = 0; k < kBlock; ++k) {
    const auto difference = static_cast<std::uint8_t>(row[k] - above[k]);
    const auto sign = static_cast<std::uint8_t>(static_cast<std::int8_t>(difference) >> 7);
    widest = std::max(widest, static_cast<std::uint8_t>(difference ^ sign));
  }
  if (widest < kBias[kTwoBits]) return kTwoBits;
  if (widest < kBias[kFourBits]) return kFourBits;
  if (widest < kBias[kSixBits]) return kSixBits;
  return kRaw;
}

void packBlock(Code code, const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out) {
  std::uint8_t values[kBlock];
  for (int k = 0; k < kBlock; ++k)
    values[k] = static_cast<std::uint8_t>(row[k] - above[k] + kBias[code]);
  if (code == kRaw) {
    std::memcpy(out, values, kBlock);
  } else if (code == kTwoBits) {
    putTwoBits(values, out);
  } else if (code == kFourBits) {
    putFourBits(values, out);
  } else {  // the low four bits as a 4-bit block, then the high two as a 2-bit one
    std::uint8_t low[kBlock], high[kBlock];
    for (int k = 0; k < kBlock; ++k) {
      low[k] = values[k] & 0x0F;
      high[k] = static_cast<std::uint8_t>(values[k] >> 4);
    }
    putFourBits(low, out);
    putTwoBits(high, out + 8);
  }
}

// Blocks are unpacked with SSE2 where there is SSE2 (every x86-64 machine), unless
// VISTREL_PORTABLE_FRAME_PACKING asks for the portable code (its tests do).
#if defined(__SSE2__) && !defined(VISTREL_PORTABLE_FRAME_PACKING)

// The four bytes at the start of `payload`, unpacked as 2-bit values.
__m128i twoBits(__m128i payload) {
  const __m128i low = _mm_unpacklo_epi32(payload, _mm_srli_epi32(payload, 2));
  const __m128i high = _mm_unpacklo_epi32(_mm_srli_epi32(payload, 4), _mm_srli_epi32(payload, 6));
  return _mm_and_si128(_mm_unpacklo_epi64(low, high), _mm_set1_epi8(0x03));
}

// Unpacks every kind of block and keeps the one asked for: a block's kind is as good as random,
// and a mispredicted branch on it would cost more than the whole block.
void unpackBlock(unsigned code, const std::uint8_t* payload, const std::uint8_t* above,
                 std::uint8_t* row) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload));
  const __m128i nibbles = _mm_set1_epi8(0x0F);
  const __m128i four = _mm_unpacklo_epi64(_mm_and_si128(bytes, nibbles),
                                          _mm_and_si128(_mm_srli_epi64(bytes, 4), nibbles));
  const __m128i six = _mm_or_si128(four, _mm_slli_epi16(twoBits(_mm_srli_si128(bytes, 8)), 4));
  const __m128i which = _mm_set1_epi8(static_cast<char>(code));
  const __m128i isTwo = _mm_cmpeq_epi8(which, _mm_set1_epi8(kTwoBits));
  const __m128i isFour = _mm_cmpeq_epi8(which, _mm_set1_epi8(kFourBits));
  const __m128i isSix = _mm_cmpeq_epi8(which, _mm_set1_epi8(kSixBits));
  const __m128i isRaw = _mm_cmpeq_epi8(which, _mm_set1_epi8(kRaw));
  const __m128i values =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(isTwo, twoBits(bytes)), _mm_and_si128(isFour, four)),
                   _mm_or_si128(_mm_and_si128(isSix, six), _mm_and_si128(isRaw, bytes)));
  const __m128i bias =
      _mm_or_si128(_mm_and_si128(isTwo, _mm_set1_epi8(kBias[kTwoBits])),
                   _mm_or_si128(_mm_and_si128(isFour, _mm_set1_epi8(kBias[kFourBits])),
                                _mm_and_si128(isSix, _mm_set1_epi8(kBias[kSixBits]))));
  const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_add_epi8(up, _mm_sub_epi8(values, bias)));
}

#else

void takeTwoBits(const std::uint8_t* payload, std::uint8_t* values) {
  for (int i = 0; i < 4; ++i) {
    for (int quarter = 0; quarter < 4; ++quarter)
      values[i + 4 * quarter] = (payload[i] >> (2 * quarter)) & 0x03;
  }
}

void takeFourBits(const std::uint8_t* payload, std::uint8_t* values) {
  for (int i = 0; i < 8; ++i) {
    values[i] = payload[i] & 0x0F;
    values[i + 8] = payload[i] >> 4;
  }
}

void unpackBlock(unsigned code, const std::uint8_t* payload, const std::uint8_t* above,
                 std::uint8_t* row) {
  std::uint8_t values[kBlock];
  if (code == kRaw) {
    std::memcpy(values, payload, kBlock);
  } else if (code == kTwoBits) {
    takeTwoBits(payload, values);
  } else {
    takeFourBits(payload, values);
    if (code == kSixBits) {
      std::uint8_t high[kBlock];
      takeTwoBits(payload + 8, high);
      for (int k = 0; k < kBlock; ++k)
        values[k] = static_cast<std::uint8_t>(values[k] | high[k] << 4);
    }
  }
  for (int k = 0; k < kBlock; ++k)
    row[k] = static_cast<std::uint8_t>(above[k] + values[k] - kBias[code]);
}

#endif

// For each byte of four codes: where each block's payload starts, from the first one's, and
// where a group of 1 to 4 blocks ends (a row's last group may be short; its spare codes are 0).
struct GroupTable {
  std::uint8_t start[256][5];
};

const GroupTable& groupTable() {
  static const GroupTable table = [] {
    GroupTable t{};
    for (int group = 0; group < 256; ++group) {
      int at = 0;
      for (int k = 0; k < 4; ++k) {
        t.start[group][k] = static_cast<std::uint8_t>(at);
        at += kPayloadBytes[(group >> (2 * k)) & 3];
      }
      t.start[group][4] = static_cast<std::uint8_t>(at);
    }
    return t;
  }();
  return table;
}

bool offBackground(const std::uint8_t* pixel, std::uint8_t background) {
  return pixel[0] != background || pixel[1] != background || pixel[2] != background;
}

void putIndex(int value, std::uint8_t*& out) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out += 2;
}

int takeIndex(const std::uint8_t*& in) {
  const int value = in[0] | in[1] << 8;
  in += 2;
  return value;
}

}  // namespace

// Per row: the first block kept and one past the last (two bytes each), the kept blocks' codes,
// then their payloads.
std::vector<std::uint8_t> packFrame(const cv::Mat& image, std::uint8_t background) {
  const int rowBytes = image.cols * kChannels;
  if (image.type() != CV_8UC3 || image.empty() || rowBytes % kBlock != 0) return {};
  const int rowBlocks = rowBytes / kBlock;
  // Room for the most a frame can take, every block raw, and the padding after the last.
  std::vector<std::uint8_t> packed(
      static_cast<size_t>(image.rows) * (4 + (rowBlocks + 3) / 4 + rowBytes) + kBlock, 0);
  const std::vector<std::uint8_t> plain(static_cast<size_t>(rowBytes), background);
  std::uint8_t* out = packed.data();
  for (int y = 0; y < image.rows; ++y) {
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
    const std::uint8_t* above = y > 0 ? image.ptr<std::uint8_t>(y - 1) : plain.data();
    int first = 0;
    int end = image.cols;
    while (first < end && !offBackground(row + first * kChannels, background)) ++first;
    while (end > first && !offBackground(row + (end - 1) * kChannels, background)) --end;
    const int firstBlock = first < end ? first * kChannels / kBlock : 0;
    const int endBlock = first < end ? (end * kChannels + kBlock - 1) / kBlock : 0;
    putIndex(firstBlock, out);
    putIndex(endBlock, out);
    std::uint8_t* codes = out;
    out += (endBlock - firstBlock + 3) / 4;
    for (int block = firstBlock; block < endBlock; ++block) {
      const int at = block * kBlock;
      const Code code = codeFor(row + at, above + at);
      const int n = block - firstBlock;
      codes[n / 4] = static_cast<std::uint8_t>(codes[n / 4] | code << (2 * (n % 4)));
      packBlock(code, row + at, above + at, out);
      out += kPayloadBytes[code];
    }
  }
  packed.resize(static_cast<size_t>(out - packed.data()) + kBlock);  // blocks are read whole
  return packed;
}

void unpackFrame(const std::uint8_t* packed, std::uint8_t background, cv::Mat& image) {
  const size_t rowBytes = image.cols * static_cast<size_t>(kChannels);
  std::uint8_t plain[kBlock];
  std::memset(plain, background, sizeof plain);
  const std::uint8_t* in = packed;
  const GroupTable& table = groupTable();
  for (int y = 0; y < image.rows; ++y) {
    std::uint8_t* row = image.ptr<std::uint8_t>(y);
    const std::uint8_t* above = y > 0 ? image.ptr<std::uint8_t>(y - 1) : nullptr;
    const int firstBlock = takeIndex(in);
    const int endBlock = takeIndex(in);
    const std::uint8_t* codes = in;
    in += (endBlock - firstBlock + 3) / 4;
    // Every channel of the background has the same level, so a fill of bytes paints it.
    std::memset(row, background, static_cast<size_t>(firstBlock) * kBlock);
    // Four blocks at a time, one byte of codes: where each one's payload starts comes from a
    // table, so that no block waits for the one before it.
    for (int block = firstBlock; block < endBlock; block += 4) {
      const unsigned group = codes[(block - firstBlock) / 4];
      const int blocks = std::min(4, endBlock - block);
      for (int k = 0; k < blocks; ++k) {
        const int at = (block + k) * kBlock;
        unpackBlock((group >> (2 * k)) & 3u, in + table.start[group][k], above ? above + at : plain,
                    row + at);
      }
      in += table.start[group][blocks];
    }
    const size_t end = static_cast<size_t>(endBlock) * kBlock;
    std::memset(row + end, background, rowBytes - end);
  }
}

}  // namespace vistrel::camera::sample
