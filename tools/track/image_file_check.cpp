#include "track/image_file_check.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace vistrel {

namespace {

// Random access to the file's bytes; reads past the end come back short, never throw.
class ByteReader {
 public:
  explicit ByteReader(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<int64_t>(in_.tellg());
    }
  }
  int64_t size() const { return size_; }
  // Reads `count` bytes at `offset`; false when the file has fewer.
  bool read(int64_t offset, void* out, size_t count) {
    if (offset < 0 || offset + static_cast<int64_t>(count) > size_) return false;
    in_.clear();
    in_.seekg(offset);
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in_.gcount()) == count;
  }

 private:
  std::ifstream in_;
  int64_t size_ = 0;
};

uint32_t bigEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// True when width x height is within the limit; sizes beyond it are refused before any
// arithmetic on them could overflow.
bool withinLimit(const ImageFileFacts& facts) {
  return facts.width > 0 && facts.height > 0 && facts.width <= kMaxImagePixels / facts.height;
}

uint32_t littleEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// PNG: the IHDR chunk gives the size; the chunks must run on to IEND within the file.
void inspectPng(ByteReader& file, ImageFileFacts& facts) {
  unsigned char ihdr[16];
  if (!file.read(8, ihdr, sizeof ihdr) || std::memcmp(ihdr + 4, "IHDR", 4) != 0) {
    facts.damage = "cut short: it ends inside its header";
    return;
  }
  facts.sizeKnown = true;
  facts.width = bigEndian(ihdr + 8, 4);
  facts.height = bigEndian(ihdr + 12, 4);
  int64_t offset = 8;
  for (;;) {
    unsigned char chunk[8];
    if (!file.read(offset, chunk, sizeof chunk)) break;
    const int64_t next = offset + 12 + static_cast<int64_t>(bigEndian(chunk, 4));
    if (next > file.size()) break;
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return;
    offset = next;
  }
  facts.damage = "cut short: it ends before its last chunk";
}

bool isStartOfFrame(unsigned char marker) {
  // SOF0 .. SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// True when the end-of-image marker follows `offset`. Inside the compressed data a 0xFF byte is
// always followed by 0x00 or a restart marker, so FF D9 can only be the real end.
bool jpegEndFollows(ByteReader& file, int64_t offset) {
  std::vector<unsigned char> block(1 << 16);
  bool lastWasFF = false;
  while (offset < file.size()) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(block.size(), file.size() - offset));
    if (!file.read(offset, block.data(), count)) return false;
    for (size_t i = 0; i < count; ++i) {
      if (lastWasFF && block[i] == 0xD9) return true;
      lastWasFF = block[i] == 0xFF;
    }
    offset += static_cast<int64_t>(count);
  }
  return false;
}

// JPEG: walks the segments to the frame header (the size) and the first scan, then looks for
// the end-of-image marker.
void inspectJpeg(ByteReader& file, ImageFileFacts& facts) {
  int64_t offset = 2;
  for (;;) {
    unsigned char marker[4];
    if (!file.read(offset, marker, 2)) break;
    if (marker[0] != 0xFF) {
      facts.damage = "damaged: its segments do not follow each other";
      return;
    }
    if (marker[1] == 0xFF) {  // fill byte before a marker
      ++offset;
      continue;
    }
    if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {  // no length
      offset += 2;
      continue;
    }
    if (!file.read(offset + 2, marker + 2, 2)) break;
    const int64_t length = bigEndian(marker + 2, 2);
    if (isStartOfFrame(marker[1])) {
      unsigned char frame[5];
      if (!file.read(offset + 4, frame, sizeof frame)) break;
      facts.height = bigEndian(frame + 1, 2);
      facts.width = bigEndian(frame + 3, 2);
      // A height of 0 is defined later in the scan; the decoder deals with that.
      facts.sizeKnown = facts.height > 0;
    }
    if (marker[1] == 0xDA) {  // start of scan
      if (!jpegEndFollows(file, offset + 2 + length)) {
        facts.damage = "cut short: it ends before its end-of-image marker";
      }
      return;
    }
    offset += 2 + length;
  }
  facts.damage = "cut short: it ends inside its header";
}

// BMP: BITMAPCOREHEADER (12 bytes) or BITMAPINFOHEADER and later; an uncompressed picture must
// hold every row the header declares.
void inspectBmp(ByteReader& file, ImageFileFacts& facts) {
  unsigned char header[34];
  if (!file.read(0, header, 18)) {
    facts.damage = "cut short: it ends inside its header";
    return;
  }
  const uint32_t pixelsAt = littleEndian(header + 10, 4);
  const uint32_t infoSize = littleEndian(header + 14, 4);
  uint32_t bitsPerPixel = 0, compression = 0;
  if (infoSize == 12) {
    if (!file.read(18, header + 18, 8)) {
      facts.damage = "cut short: it ends inside its header";
      return;
    }
    facts.width = littleEndian(header + 18, 2);
    facts.height = littleEndian(header + 20, 2);
    bitsPerPixel = littleEndian(header + 24, 2);
  } else {
    if (!file.read(18, header + 18, 16)) {
      facts.damage = "cut short: it ends inside its header";
      return;
    }
    facts.width = static_cast<int32_t>(littleEndian(header + 18, 4));
    facts.height = static_cast<int32_t>(littleEndian(header + 22, 4));
    bitsPerPixel = littleEndian(header + 28, 2);
    compression = littleEndian(header + 30, 4);
  }
  facts.width = facts.width < 0 ? -facts.width : facts.width;
  facts.height = facts.height < 0 ? -facts.height : facts.height;  // negative: top-down rows
  facts.sizeKnown = true;
  const bool uncompressed = compression == 0 || compression == 3;  // BI_RGB, BI_BITFIELDS
  const int64_t rowBytes = (facts.width * bitsPerPixel + 31) / 32 * 4;
  if (uncompressed && withinLimit(facts) && pixelsAt + rowBytes * facts.height > file.size()) {
    facts.damage = "cut short: it holds fewer rows than its header declares";
  }
}

// PNM: "P1" .. "P6", then width, height and (except for bitmaps) the largest value, as text
// with # comments; the binary kinds must hold every pixel after one white-space byte.
void inspectPnm(ByteReader& file, ImageFileFacts& facts, char kind) {
  const int64_t headerLimit = std::min<int64_t>(file.size(), 4096);
  std::vector<unsigned char> text(static_cast<size_t>(headerLimit));
  if (!file.read(0, text.data(), text.size())) return;
  size_t at = 2;
  const int fields = (kind == '1' || kind == '4') ? 2 : 3;
  int64_t values[3] = {0, 0, 0};
  for (int f = 0; f < fields; ++f) {
    for (;;) {
      while (at < text.size() && std::isspace(text[at])) ++at;
      if (at < text.size() && text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
        continue;
      }
      break;
    }
    if (at >= text.size() || !std::isdigit(text[at])) return;  // the decoder will refuse it
    while (at < text.size() && std::isdigit(text[at]) && values[f] < (int64_t{1} << 31)) {
      values[f] = values[f] * 10 + (text[at++] - '0');
    }
  }
  facts.sizeKnown = true;
  facts.width = values[0];
  facts.height = values[1];
  if (kind < '4' || !withinLimit(facts)) return;  // text pixels have no fixed length
  const int64_t bytesPerSample = values[2] > 255 ? 2 : 1;
  const int64_t rowBytes = kind == '4'   ? (facts.width + 7) / 8
                           : kind == '5' ? facts.width * bytesPerSample
                                         : facts.width * 3 * bytesPerSample;
  if (static_cast<int64_t>(at) + 1 + rowBytes * facts.height > file.size()) {
    facts.damage = "cut short: it holds fewer pixels than its header declares";
  }
}

}  // namespace

ImageFileFacts inspectImageFile(const std::string& path) {
  ImageFileFacts facts;
  ByteReader file(path);
  unsigned char magic[8] = {};
  if (!file.read(0, magic, 2)) return facts;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.read(0, magic, 8) && std::memcmp(magic, kPng, 8) == 0) {
    inspectPng(file, facts);
  } else if (magic[0] == 0xFF && magic[1] == 0xD8) {
    inspectJpeg(file, facts);
  } else if (magic[0] == 'B' && magic[1] == 'M') {
    inspectBmp(file, facts);
  } else if (magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
    inspectPnm(file, facts, static_cast<char>(magic[1]));
  }
  return facts;
}

std::string checkImageSize(const ImageFileFacts& facts) {
  if (!facts.sizeKnown) return "";
  if (facts.width <= 0 || facts.height <= 0) return "its header claims no pixels";
  if (withinLimit(facts)) return "";
  return "its header claims " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
         " pixels, more than the limit of " + std::to_string(kMaxImagePixels / 1'000'000) +
         " megapixels";
}

}  // namespace vistrel
