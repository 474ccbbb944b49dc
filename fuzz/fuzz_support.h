#pragma once
// Shared pieces of the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap/iebitmap.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

// Lowers the allocation bound so that a run explores headers instead of
// spending its time filling large pictures.
void GsFuzzSetLimits();

// Reads every row of a decoded picture (and its alpha channel), so that a
// buffer whose geometry disagrees with its storage shows up under the
// sanitizers; an alpha channel of another size than the picture traps.
uint32_t GsFuzzTouch(TIEBitmap& Bitmap);

// Traps when a reader's mask does not fit its picture; reads every mask row.
void GsFuzzCheckMask(const TIEMask* Mask, TIEBitmap& Bitmap);

// What one run of a reader gets: a stream over the input, an empty picture,
// fresh parameters and a progress record with its abort flag and reason.
struct TGsFuzzRun {
  TGsFuzzRun(const uint8_t* Data, size_t Size) : Stream(Data, static_cast<int64_t>(Size)) {
    Progress.Aborting = &Aborting;
    Progress.Reason = &Reason;
  }
  TIEMemoryStream Stream;
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
  TProgressRec Progress;
};

// Runs Read(Run, Mode) for Mode 0 .. Modes - 1, each on a fresh run, and
// touches every picture it leaves.
template <class TRead>
void GsFuzzEachMode(const uint8_t* Data, size_t Size, int Modes, TRead Read) {
  for (int mode = 0; mode < Modes; ++mode) {
    TGsFuzzRun run(Data, Size);
    Read(run, mode);
    GsFuzzTouch(run.Bitmap);
  }
}
