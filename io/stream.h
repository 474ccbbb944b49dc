#pragma once
// The streams that readers decode from: a seekable byte source with a known
// size. Reads return how much they delivered; they never invent bytes. Readers
// do not use these directly but through TIEByteReader (formats/common), which
// turns every short read into a clean failure.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

struct TIEFileIdentity;

class TIEStream {
 public:
  virtual ~TIEStream() = default;
  // Copies up to Count bytes to Buffer and returns the number copied (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Moves to the absolute Position (0 .. Size). False, and no move, outside that range.
  virtual bool Seek(int64_t Position) = 0;
  virtual int64_t Position() const = 0;
  virtual int64_t Size() const = 0;
  // The file this stream reads, for caches kept across loads; false for
  // bytes that are not a regular file.
  virtual bool Identity(TIEFileIdentity& Id) const {
    (void)Id;
    return false;
  }
};

// A file that cannot be opened or read. Carries the system's error text
// ("No such file or directory"); what() is "cannot open file: <text>".
class EIEFileError : public std::runtime_error {
 public:
  EIEFileError(const std::string& FileName, int ErrorCode);
  const std::string& FileName() const { return fFileName; }
  int ErrorCode() const { return fErrorCode; }

 private:
  std::string fFileName;
  int fErrorCode;
};

// A file opened read-only. Opening fails with EIEFileError; so does a folder.
class TIEFileStream : public TIEStream {
 public:
  explicit TIEFileStream(const std::string& FileName);
  ~TIEFileStream() override;
  TIEFileStream(const TIEFileStream&) = delete;
  TIEFileStream& operator=(const TIEFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  bool Seek(int64_t Position) override;
  int64_t Position() const override { return fPosition; }
  int64_t Size() const override { return fSize; }
  bool Identity(TIEFileIdentity& Id) const override;

 private:
  int fFd = -1;
  bool fRegular = false;
  uint64_t fDevice = 0, fInode = 0;
  int64_t fModifiedNs = 0;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  // A read-ahead window: readers ask for a few bytes at a time in headers.
  std::vector<uint8_t> fBuffer;
  int64_t fBufferStart = 0;  // file offset of fBuffer[0]
  int64_t fBufferLen = 0;
};

// Bytes in memory: either a copy the stream owns or a caller's buffer that must
// outlive the stream.
class TIEMemoryStream : public TIEStream {
 public:
  explicit TIEMemoryStream(std::vector<uint8_t> Data);
  TIEMemoryStream(const void* Data, int64_t Size);  // not copied
  int64_t Read(void* Buffer, int64_t Count) override;
  bool Seek(int64_t Position) override;
  int64_t Position() const override { return fPosition; }
  int64_t Size() const override { return fSize; }

 private:
  std::vector<uint8_t> fOwned;
  const uint8_t* fData = nullptr;
  int64_t fSize = 0;
  int64_t fPosition = 0;
};
