#pragma once
// TIEFileBuffer: the temporary-file store behind ieFile bitmaps.
class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
};
