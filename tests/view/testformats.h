#pragma once
// Readers of two made-up formats for tests of what loads do with a reader's
// result, registered while a TTestFormats lives:
// - "*.gspart": starts on a 4 x 3 ie24RGB picture, paints its first row red
//   and stops on bad data ("the pixel data stops after the first row");
// - "*.gsthrow": allocates a 9 x 9 picture, then throws std::bad_alloc.
#include <memory>
#include <new>

#include "bitmap/iebitmap.h"
#include "load/fileformats.h"
#include "io/iotypes.h"

namespace gstest {

constexpr TIOFileType kPartialType = 9311;
constexpr TIOFileType kThrowingType = 9312;

class TTestFormats {
 public:
  TTestFormats() {
    auto partial = std::make_unique<TIEFileFormatInfo>();
    partial->FileType = kPartialType;
    partial->FullName = "Partial test picture";
    partial->Extensions = "GSPART";
    partial->ReadFunction = [](TIEStream&, TIEBitmap& b, TIOParams&, TProgressRec& p, bool) {
      if (!b.Allocate(4, 3, ie24RGB, 0)) return;
      for (int32_t x = 0; x < 4; ++x) b.SetPixels_ie24RGB(x, 0, TRGB{0, 0, 255});
      IEAbortRead(p, "the pixel data stops after the first row");
    };
    IERegisterExternalFormat(std::move(partial));
    auto throwing = std::make_unique<TIEFileFormatInfo>();
    throwing->FileType = kThrowingType;
    throwing->FullName = "Throwing test picture";
    throwing->Extensions = "GSTHROW";
    throwing->ReadFunction = [](TIEStream&, TIEBitmap& b, TIOParams&, TProgressRec&, bool) {
      b.Allocate(9, 9, ie8g, 0);
      throw std::bad_alloc();
    };
    IERegisterExternalFormat(std::move(throwing));
  }
  ~TTestFormats() {
    IEUnregisterFormat(kPartialType);
    IEUnregisterFormat(kThrowingType);
  }
  TTestFormats(const TTestFormats&) = delete;
  TTestFormats& operator=(const TTestFormats&) = delete;
};

}  // namespace gstest
