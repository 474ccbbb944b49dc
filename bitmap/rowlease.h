#pragma once
// TIERowLease: one row of a TIEBitmap held for a scope.
//
// In file storage a row is a private buffer that reaches the file only when it
// is released. A lease maps its row with the access it names and releases it
// when it goes out of scope, so a loop over leased rows leaves nothing unwritten
// behind it, and two leases on one bitmap (rows of a source and a destination
// that are the same bitmap, say) never free each other's buffers. In memory and
// TBitmap storage the lease is the row itself.
#include <cstdint>

#include "bitmap/iebitmap.h"

class TIERowLease {
 public:
  TIERowLease(TIEBitmap& Bitmap, int32_t Row, TIEDataAccess Access) : fBitmap(Bitmap), fRow(Row) {
    const TIEDataAccess saved = Bitmap.Access();
    Bitmap.SetAccess(Access);
    fData = Bitmap.GetRow(Row);
    Bitmap.SetAccess(saved);
  }
  ~TIERowLease() { fBitmap.FreeRow(fRow); }
  TIERowLease(const TIERowLease&) = delete;
  TIERowLease& operator=(const TIERowLease&) = delete;

  uint8_t* Data() const { return fData; }

 private:
  TIEBitmap& fBitmap;
  int32_t fRow;
  uint8_t* fData;
};
