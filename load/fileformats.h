#pragma once
// The format table: the process-wide list of the file formats the input
// component knows, in registration order. Built-in entries are served by the
// input component's own dispatch; external entries bring reader routines.
#include <memory>
#include <string>

#include "io/iotypes.h"

struct TIEFileFormatInfo {
  TIOFileType FileType = ioUnknown;
  std::string FullName;
  std::string Extensions;  // without dots, ";"-separated; upper case for built-in entries
  bool InternalFormat = false;
  TIEReadImageStream ReadFunction;    // empty: cannot be read
  TIEWriteImageStream WriteFunction;  // empty: cannot be written
  TIETryImageStream TryFunction;
  TIECountImageStream CountFunction;

  // The first extension in lower case ("bmp" for "BMP;DIB;RLE"); empty without extensions.
  std::string SuitableExtension() const;
};

// Appends a built-in entry; nothing happens when it can be neither read nor written.
void IERegisterBuiltinFormat(TIOFileType FileType, const std::string& FullName,
                             const std::string& Extensions, TIECountImageStream CountFunction,
                             bool CanWrite, bool CanRead);
// Appends an entry registered from outside (InternalFormat is forced False).
void IERegisterExternalFormat(std::unique_ptr<TIEFileFormatInfo> Info);
// Takes the first entry of FileType out of the table.
void IEUnregisterFormat(TIOFileType FileType);

int32_t IEFileFormatsCount();
// The entry at Index in registration order, or nullptr.
TIEFileFormatInfo* IEFileFormatsItem(int32_t Index);

// The first entry of FileType; nullptr for 0 or when none exists.
TIEFileFormatInfo* FormatInfoByType(TIOFileType FileType);
// The first entry with the extension Ext (with or without a leading dot, any
// case); nullptr when none has it.
TIEFileFormatInfo* FormatInfoByExtension(const std::string& Ext);

// The extension of the last path component of Name, with its dot, in lower
// case (".bmp"); empty when it has none.
std::string IEFileExtension(const std::string& Name);
