#pragma once
// Writes small GIF files for the reader's tests: a straightforward LZW
// encoder (with the choices an encoder has: a leading clear code or none, a
// clear when the table fills or a frozen table) and the blocks around it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gif_test {

using Bytes = std::vector<uint8_t>;

struct LzwOptions {
  bool LeadingClear = true;
  bool EndCode = true;
  // With a full table: keep coding with it (a deferred clear) instead of
  // sending a clear code and starting again.
  bool FreezeWhenFull = false;
};

inline Bytes EncodeLzw(const Bytes& Pixels, int MinCodeSize, LzwOptions Options = {}) {
  const int clear = 1 << MinCodeSize, end = clear + 1;
  int width = MinCodeSize + 1, next = end + 1;
  std::map<std::pair<int, int>, int> table;  // (prefix code, byte) -> code
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  if (Options.LeadingClear) put(clear);
  int w = -1;
  for (uint8_t p : Pixels) {
    if (w < 0) {
      w = p;
      continue;
    }
    auto it = table.find({w, p});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    put(w);
    if (next < 4096) {
      table[{w, p}] = next++;
      // The decoder widens once the next free code reaches 2^width; the
      // encoder is one code behind it, so it widens one entry later.
      if (next - 1 == (1 << width) && width < 12) ++width;
    } else if (!Options.FreezeWhenFull) {
      put(clear);
      table.clear();
      next = end + 1;
      width = MinCodeSize + 1;
    }
    w = p;
  }
  if (w >= 0) put(w);
  if (Options.EndCode) put(end);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

inline void PutU16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutSubBlocks(Bytes& b, const Bytes& Data) {
  for (size_t i = 0; i < Data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, Data.size() - i);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), Data.begin() + static_cast<long>(i), Data.begin() + static_cast<long>(i + n));
  }
  b.push_back(0);
}

struct Rgb {
  uint8_t R, G, B;
};

inline void PutTable(Bytes& b, const std::vector<Rgb>& Table) {
  for (const Rgb& c : Table) b.insert(b.end(), {c.R, c.G, c.B});
}

// log2(table size) - 1, the size code of a table of 2, 4, ..., 256 entries.
inline int SizeCode(size_t Entries) {
  int code = 0;
  while ((size_t{2} << code) < Entries) ++code;
  return code;
}

struct Frame {
  int Left = 0, Top = 0, Width = 1, Height = 1;
  Bytes Pixels;  // Width x Height indices, rows top down
  bool Interlaced = false;
  std::vector<Rgb> Local;
  bool Control = false;  // write a graphic control extension
  int Disposal = 0;
  int Delay = 0;
  int Transparent = -1;
  int MinCodeSize = 0;  // 0: from the table size
  LzwOptions Lzw;
  Bytes Before;  // written as it stands ahead of the frame's blocks
};

struct File {
  std::string Version = "GIF89a";
  int Width = 1, Height = 1;
  std::vector<Rgb> Global;
  int Background = 0;
  int LoopCount = -1;  // -1: no looping block
  std::vector<Bytes> CommentBlocks;
  std::vector<Frame> Frames;
  bool Trailer = true;
};

// Rows of an interlaced image in the order they are stored.
inline Bytes InterlaceRows(const Bytes& Pixels, int Width, int Height) {
  Bytes out;
  const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = starts[p]; y < Height; y += steps[p])
      out.insert(out.end(), Pixels.begin() + y * Width, Pixels.begin() + (y + 1) * Width);
  return out;
}

inline Bytes Build(const File& F) {
  Bytes b(F.Version.begin(), F.Version.end());
  PutU16(b, F.Width);
  PutU16(b, F.Height);
  b.push_back(F.Global.empty() ? 0 : static_cast<uint8_t>(0x80 | SizeCode(F.Global.size())));
  b.push_back(static_cast<uint8_t>(F.Background));
  b.push_back(0);
  PutTable(b, F.Global);
  if (F.LoopCount >= 0) {
    const std::string app = "NETSCAPE2.0";
    b.insert(b.end(), {0x21, 0xFF, 11});
    b.insert(b.end(), app.begin(), app.end());
    b.insert(b.end(), {3, 1});
    PutU16(b, F.LoopCount);
    b.push_back(0);
  }
  if (!F.CommentBlocks.empty()) {
    b.insert(b.end(), {0x21, 0xFE});
    for (const Bytes& c : F.CommentBlocks) {
      b.push_back(static_cast<uint8_t>(c.size()));
      b.insert(b.end(), c.begin(), c.end());
    }
    b.push_back(0);
  }
  for (const Frame& f : F.Frames) {
    b.insert(b.end(), f.Before.begin(), f.Before.end());
    if (f.Control) {
      b.insert(b.end(), {0x21, 0xF9, 4});
      b.push_back(static_cast<uint8_t>((f.Disposal << 2) | (f.Transparent >= 0 ? 1 : 0)));
      PutU16(b, f.Delay);
      b.push_back(static_cast<uint8_t>(f.Transparent >= 0 ? f.Transparent : 0));
      b.push_back(0);
    }
    b.push_back(0x2C);
    PutU16(b, f.Left);
    PutU16(b, f.Top);
    PutU16(b, f.Width);
    PutU16(b, f.Height);
    uint8_t flags = f.Interlaced ? 0x40 : 0;
    if (!f.Local.empty()) flags |= static_cast<uint8_t>(0x80 | SizeCode(f.Local.size()));
    b.push_back(flags);
    PutTable(b, f.Local);
    const size_t entries = f.Local.empty() ? F.Global.size() : f.Local.size();
    const int mcs = f.MinCodeSize ? f.MinCodeSize : std::max(2, SizeCode(entries) + 1);
    b.push_back(static_cast<uint8_t>(mcs));
    const Bytes order = f.Interlaced ? InterlaceRows(f.Pixels, f.Width, f.Height) : f.Pixels;
    PutSubBlocks(b, EncodeLzw(order, mcs, f.Lzw));
  }
  if (F.Trailer) b.push_back(0x3B);
  return b;
}

}  // namespace gif_test
