#pragma once
// Builds small TIFF and BigTIFF files in memory for the tests, in either byte
// order: a header, data blobs, then the directories with their out-of-line
// values. Directories are chained in the order added unless told otherwise,
// and an entry may point at another directory (SubIFDs, EXIF, GPS).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiffbuild {

struct Entry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  std::vector<uint64_t> Values;  // one per item (two per rational: numerator, denominator)
  std::vector<uint8_t> Bytes;    // the items of 1-byte types
  int IFDRef = -1;               // >= 0: the single value is that directory's offset
  int64_t CountOverride = -1;    // a count that disagrees with the data
};

inline Entry Make(uint16_t tag, uint16_t type, std::vector<uint64_t> v = {}) {
  Entry e;
  e.Tag = tag;
  e.Type = type;
  e.Values = std::move(v);
  return e;
}
inline Entry Short(uint16_t tag, std::vector<uint64_t> v) { return Make(tag, 3, std::move(v)); }
inline Entry Long(uint16_t tag, std::vector<uint64_t> v) { return Make(tag, 4, std::move(v)); }
inline Entry Long8(uint16_t tag, std::vector<uint64_t> v) { return Make(tag, 16, std::move(v)); }
inline Entry Rational(uint16_t tag, std::vector<uint64_t> numDen) {
  return Make(tag, 5, std::move(numDen));
}
inline Entry Ascii(uint16_t tag, const std::string& s) {
  Entry e = Make(tag, 2);
  e.Bytes.assign(s.begin(), s.end());
  e.Bytes.push_back(0);
  return e;
}
inline Entry Bytes(uint16_t tag, uint16_t type, std::vector<uint8_t> b) {
  Entry e = Make(tag, type);
  e.Bytes = std::move(b);
  return e;
}
inline Entry IFDPointer(uint16_t tag, int dir) {
  Entry e = Make(tag, 4, {0});
  e.IFDRef = dir;
  return e;
}

inline int TypeSize(uint16_t t) {
  switch (t) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    default:
      return 8;
  }
}

class Builder {
 public:
  Builder(bool littleEndian, bool bigTiff) : le_(littleEndian), big_(bigTiff) {
    out_.resize(big_ ? 16 : 8);
  }
  // Data placed after the header; returns its offset.
  uint64_t AddData(const std::vector<uint8_t>& d) {
    const uint64_t off = out_.size();
    out_.insert(out_.end(), d.begin(), d.end());
    if (out_.size() & 1) out_.push_back(0);
    return off;
  }
  // A directory; chained after the previous chained one unless inChain is false.
  int AddIFD(std::vector<Entry> entries, bool inChain = true) {
    dirs_.push_back({std::move(entries), inChain, -2});
    return static_cast<int>(dirs_.size()) - 1;
  }
  // Makes directory `dir` point to `target` next (-1: offset 0; a raw offset with rawNext).
  void SetNext(int dir, int target) { dirs_[dir].next = target; }
  void SetRawNext(int dir, uint64_t raw) { dirs_[dir].next = -3, dirs_[dir].rawNext = raw; }
  // The first-IFD offset written into the header (default: the first chained directory).
  void SetFirstIFDRaw(uint64_t raw) { firstRaw_ = raw, hasFirstRaw_ = true; }

  uint64_t DirOffset(int dir) const { return offsets_[dir]; }

  std::vector<uint8_t> Build() {
    const int cs = big_ ? 8 : 2, es = big_ ? 20 : 12, os = big_ ? 8 : 4;
    // Pass 1: offsets of each directory and of its out-of-line values.
    std::vector<uint8_t> out = out_;
    offsets_.assign(dirs_.size(), 0);
    uint64_t pos = out.size();
    std::vector<std::vector<uint64_t>> valueOffsets(dirs_.size());
    for (size_t d = 0; d < dirs_.size(); ++d) {
      offsets_[d] = pos;
      pos += cs + dirs_[d].entries.size() * es + os;
      for (const Entry& e : dirs_[d].entries) {
        const uint64_t len = DataLen(e);
        if (len > static_cast<uint64_t>(os)) {
          valueOffsets[d].push_back(pos);
          pos += len + (len & 1);
        } else {
          valueOffsets[d].push_back(0);
        }
      }
    }
    // Header.
    out[0] = out[1] = le_ ? 'I' : 'M';
    Put(out, 2, big_ ? 43 : 42, 2);
    int firstChained = -1;
    for (size_t d = 0; d < dirs_.size(); ++d)
      if (dirs_[d].inChain) {
        firstChained = static_cast<int>(d);
        break;
      }
    const uint64_t first = hasFirstRaw_        ? firstRaw_
                           : firstChained >= 0 ? offsets_[firstChained]
                                               : 0;
    if (big_) {
      Put(out, 4, 8, 2);
      Put(out, 6, 0, 2);
      Put(out, 8, first, 8);
    } else {
      Put(out, 4, first, 4);
    }
    // Pass 2: write.
    out.resize(pos, 0);
    for (size_t d = 0; d < dirs_.size(); ++d) {
      uint64_t p = offsets_[d];
      Put(out, p, dirs_[d].entries.size(), cs);
      p += cs;
      for (size_t i = 0; i < dirs_[d].entries.size(); ++i, p += es) {
        const Entry& e = dirs_[d].entries[i];
        const std::vector<uint8_t> data = Data(e);
        const uint64_t count =
            e.CountOverride >= 0 ? static_cast<uint64_t>(e.CountOverride) : ItemCount(e);
        Put(out, p, e.Tag, 2);
        Put(out, p + 2, e.Type, 2);
        Put(out, p + 4, count, big_ ? 8 : 4);
        const uint64_t field = p + (big_ ? 12 : 8);
        if (valueOffsets[d][i]) {
          Put(out, field, valueOffsets[d][i], os);
          std::memcpy(out.data() + valueOffsets[d][i], data.data(), data.size());
        } else {
          std::memcpy(out.data() + field, data.data(), data.size());
        }
      }
      uint64_t next = 0;
      if (dirs_[d].next == -3) {
        next = dirs_[d].rawNext;
      } else if (dirs_[d].next >= 0) {
        next = offsets_[dirs_[d].next];
      } else if (dirs_[d].next == -2 && dirs_[d].inChain) {
        for (size_t n = d + 1; n < dirs_.size(); ++n)
          if (dirs_[n].inChain) {
            next = offsets_[n];
            break;
          }
      }
      Put(out, p, next, os);
    }
    return out;
  }

 private:
  struct Dir {
    std::vector<Entry> entries;
    bool inChain;
    int next;  // -2 default chaining, -1 none, -3 raw, else a directory
    uint64_t rawNext = 0;
  };
  uint64_t ItemCount(const Entry& e) const {
    if (TypeSize(e.Type) == 1) return e.Bytes.size();
    if (e.Type == 5 || e.Type == 10) return e.Values.size() / 2;
    return e.Values.size();
  }
  uint64_t DataLen(const Entry& e) const { return Data(e).size(); }
  std::vector<uint8_t> Data(const Entry& e) const {
    if (TypeSize(e.Type) == 1) return e.Bytes;
    std::vector<uint8_t> d;
    const int s = (e.Type == 5 || e.Type == 10) ? 4 : TypeSize(e.Type);
    for (size_t i = 0; i < e.Values.size(); ++i) {
      uint64_t v = e.Values[i];
      if (e.IFDRef >= 0 && i == 0) v = offsets_.empty() ? 0 : offsets_[e.IFDRef];
      const size_t at = d.size();
      d.resize(at + s);
      Put(d, at, v, s);
    }
    return d;
  }
  void Put(std::vector<uint8_t>& b, uint64_t at, uint64_t v, int n) const {
    for (int i = 0; i < n; ++i) {
      const int shift = le_ ? 8 * i : 8 * (n - 1 - i);
      b[at + i] = static_cast<uint8_t>(v >> shift);
    }
  }

  bool le_, big_;
  std::vector<uint8_t> out_;
  std::vector<Dir> dirs_;
  std::vector<uint64_t> offsets_;
  uint64_t firstRaw_ = 0;
  bool hasFirstRaw_ = false;
};

}  // namespace tiffbuild
