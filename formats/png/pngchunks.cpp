// The metadata pass over a PNG's chunks: text, XMP, the ICC profile and EXIF,
// which the parameters keep in forms libpng does not give. Chunk layout and
// the text, iCCP, eXIf and colour chunks (cICP, sRGB, gAMA, cHRM): W3C's Portable Network Graphics, Third Edition; the
// "Raw profile type" text chunks are hexadecimal dumps written by common
// image tools.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/colorprofile.h"
#include "formats/common/bytereader.h"
#include "formats/png/pngreader.h"
#include "formats/tiff/tiffifd.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// All metadata of one file, stored and inflated, stays within this many
// bytes; chunks past it are skipped rather than read or inflated into memory.
// No real file comes near it, while a small one of many compressed texts
// would otherwise cost gigabytes.
constexpr int64_t kMaxMetadataBytes = 16 << 20;
constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";

uint32_t LoadU32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Inflates a zlib stream into Out, taking every byte it produces off Budget
// (also those of a stream given up), so that one file's streams together
// cost no more than the budget; false when the stream is damaged,
// incomplete or larger than what is left.
bool Inflate(const uint8_t* data, size_t size, int64_t& Budget, std::vector<uint8_t>& Out) {
  Out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  uint8_t chunk[16384];
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const size_t produced = sizeof chunk - z.avail_out;
    Budget -= static_cast<int64_t>(produced);
    if (Budget < 0) {
      rc = Z_MEM_ERROR;
      break;
    }
    Out.insert(Out.end(), chunk, chunk + produced);
    if (rc == Z_OK && produced == 0 && z.avail_in == 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Text ends at its first zero byte, as in every reader of these chunks.
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

// A text chunk's keyword and its text (UTF-8); false when malformed.
bool ParseText(const std::string& type, const std::vector<uint8_t>& data, int64_t& Budget,
               std::string& key, std::string& text) {
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const size_t zero = all.find('\0');
  if (zero == std::string_view::npos || zero == 0 || zero > 79) return false;
  const std::string_view rest = all.substr(zero + 1);
  if (type == "tEXt") {
    key = Latin1ToUtf8(all.substr(0, zero));
    text = Latin1ToUtf8(UpToZero(rest));
    return true;
  }
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return false;
    std::vector<uint8_t> out;
    if (!Inflate(reinterpret_cast<const uint8_t*>(rest.data()) + 1, rest.size() - 1, Budget, out))
      return false;
    key = Latin1ToUtf8(all.substr(0, zero));
    text = Latin1ToUtf8(
        UpToZero(std::string_view(reinterpret_cast<const char*>(out.data()), out.size())));
    return true;
  }
  // iTXt: compression flag and method, then the language tag and the
  // translated keyword, each zero-terminated, then the (maybe compressed) text.
  if (rest.size() < 2) return false;
  const bool compressed = rest[0] != 0;
  std::string_view tail = rest.substr(2);
  for (int field = 0; field < 2; ++field) {
    const size_t end = tail.find('\0');
    if (end == std::string_view::npos) return false;
    tail = tail.substr(end + 1);
  }
  key = std::string(all.substr(0, zero));
  if (!compressed) {
    text = std::string(UpToZero(tail));
    return true;
  }
  if (rest[1] != 0) return false;
  std::vector<uint8_t> out;
  if (!Inflate(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), Budget, out))
    return false;
  text = std::string(
      UpToZero(std::string_view(reinterpret_cast<const char*>(out.data()), out.size())));
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "Raw profile type" dump: an empty line, the profile name, the byte count,
// then hexadecimal lines. Name lower-cased; false when malformed.
bool ParseRawProfile(std::string_view s, std::string& name, std::vector<uint8_t>& bytes) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const size_t nameStart = i;
  while (i < s.size() && s[i] != '\n') ++i;
  name.assign(s.substr(nameStart, i - nameStart));
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  int64_t count = 0;
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    count = count * 10 + (s[i++] - '0');
    digits = true;
    if (count > static_cast<int64_t>(s.size())) return false;  // more than the text can hold
  }
  if (!digits) return false;
  bytes.clear();
  bytes.reserve(static_cast<size_t>(count));
  int high = -1;
  for (; i < s.size() && static_cast<int64_t>(bytes.size()) < count; ++i) {
    const int v = HexValue(s[i]);
    if (v < 0) {
      if (std::isspace(static_cast<unsigned char>(s[i]))) continue;
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return static_cast<int64_t>(bytes.size()) == count;
}

// With or without the "Exif" tag in front, as writers differ.
void ReadExifBlock(const std::vector<uint8_t>& block, TIOParams& Params) {
  if (!block.empty()) IEReadEXIFBlock(block.data(), block.size(), Params);
}

// Each reads one chunk's data within what is left of the file's Budget.
void ReadTextChunk(const std::string& type, const std::vector<uint8_t>& data, int64_t& Budget,
                   TIOParams& Params) {
  std::string key, text;
  if (!ParseText(type, data, Budget, key, text)) return;
  if (key == "Raw profile type exif" || key == "Raw profile type xmp") {
    std::string name;
    std::vector<uint8_t> bytes;
    if (!ParseRawProfile(text, name, bytes)) return;
    if (name == "exif")
      ReadExifBlock(bytes, Params);
    else if (name == "xmp")
      Params.XMP_Info.assign(bytes.begin(), bytes.end());
    return;
  }
  if (key == kXmpKeyword) {
    Params.XMP_Info = text;
    return;
  }
  std::string line = key + "=" + text;
  Params.PNG_Chunks.push_back(TIEPNGChunk{type, std::vector<uint8_t>(line.begin(), line.end())});
  Params.PNG_TextKeys.push_back(std::move(key));
  Params.PNG_TextValues.push_back(std::move(text));
}

void ReadICCP(const std::vector<uint8_t>& data, int64_t& Budget, TIOParams& Params) {
  const auto zero = std::find(data.begin(), data.end(), uint8_t{0});
  if (zero == data.end() || zero == data.begin() || zero + 1 == data.end() || zero[1] != 0) return;
  std::vector<uint8_t> profile;
  const size_t at = static_cast<size_t>(zero - data.begin()) + 2;
  if (!Inflate(data.data() + at, data.size() - at, Budget, profile) || profile.empty()) return;
  // Unlike text, a profile is binary: it is not cut at a zero byte.
  auto icc = std::make_unique<TIEICC>();
  icc->Raw = std::move(profile);
  Params.InputICCProfile = std::move(icc);
}

bool IsColorChunk(const std::string& type) {
  return type == "cICP" || type == "sRGB" || type == "gAMA" || type == "cHRM";
}

bool IsMetadataChunk(const std::string& type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP" ||
         type == "eXIf" || IsColorChunk(type);
}

// The first chunk of each kind counts, and only before the image data, where
// the standard puts them; one of the wrong length is ignored as damaged.
void ReadColorChunk(const std::string& type, const std::vector<uint8_t>& data,
                    TIEPNGColorChunks& c) {
  if (type == "cICP" && data.size() == 4 && !c.HasCICP) {
    std::copy(data.begin(), data.end(), c.CICP);
    c.HasCICP = true;
  } else if (type == "sRGB" && data.size() == 1 && !c.HasSRGB) {
    c.SRGBIntent = data[0];
    c.HasSRGB = true;
  } else if (type == "gAMA" && data.size() == 4 && c.Gamma == 0) {
    c.Gamma = LoadU32BE(data.data());
  } else if (type == "cHRM" && data.size() == 32 && !c.HasCHRM) {
    for (int i = 0; i < 8; ++i) c.CHRM[i] = LoadU32BE(data.data() + 4 * i);
    c.HasCHRM = true;
  }
}

}  // namespace

void ReadPNGChunks(TIEStream& Stream, TIOParams& Params) {
  const int64_t start = Stream.Position();
  TIEByteReader r(Stream);
  uint8_t sig[8];
  if (!r.Read(sig, 8) || std::memcmp(sig, kSignature, 8) != 0) {
    Stream.Seek(start);
    return;
  }
  Params.PNG_TextKeys.clear();
  Params.PNG_TextValues.clear();
  int64_t budget = kMaxMetadataBytes;
  std::vector<uint8_t> data;
  bool imageData = false;
  for (;;) {
    uint8_t head[8];
    if (!r.Read(head, 8)) break;
    const int64_t length = LoadU32BE(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IEND" || length > 0x7FFFFFFF) break;
    const int64_t next = r.Position() + length + 4;
    if (type == "IDAT") imageData = true;
    if (IsMetadataChunk(type) && !(imageData && IsColorChunk(type)) && length <= budget &&
        length <= r.Remaining()) {
      data.resize(static_cast<size_t>(length));
      uint8_t crc[4];
      // A chunk whose checksum fails is damaged: libpng drops it too.
      if (r.Read(data.data(), length) && r.Read(crc, 4) &&
          crc32(crc32(0, head + 4, 4), data.data(), static_cast<uInt>(length)) == LoadU32BE(crc)) {
        budget -= length;
        if (IsColorChunk(type))
          ReadColorChunk(type, data, Params.PNG_ColorChunks);
        else if (type == "iCCP")
          ReadICCP(data, budget, Params);
        else if (type == "eXIf")
          ReadExifBlock(data, Params);
        else
          ReadTextChunk(type, data, budget, Params);
      }
    }
    if (next > r.Size() || !r.Seek(next)) break;
  }
  Stream.Seek(start);
}
