/*
 * Picks a file type by weighing what the stream check reports against the format listed for the
 * name's extension, with Mode settling disagreements. A path that is missing, is a directory or
 * throws on opening counts as unknown content.
 */
#include "io/identify.h"

#include <sys/stat.h>

#include "io/fileformats.h"
#include "io/stream.h"

TIOFileType IEIdentifyStreamFormat(TIEStream& /*Stream*/) { return ioUnknown; }

TIOFileType IEIdentifyFileFormat(const std::string& FileName, int Mode) {
  TIOFileType content = ioUnknown;
  struct stat st {};
  if (!FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    try {
      TIEFileStream fs(FileName);
      content = IEIdentifyStreamFormat(fs);
    } catch (...) {
      content = ioUnknown;
    }
  }
  const std::string ext = IEFileExtension(FileName);
  const TIEFileFormatInfo* info = FormatInfoByExtension(ext);
  if (info && info->FileType == ioRAW) {
    if (content == ioTIFF) return ioRAW;
    if (content == ioWIC && Mode != 0) return ioRAW;
  }
  // Apart from the RAW cases above, a format not marked internal goes by extension alone, whatever
  // Mode says.
  if (info && !info->InternalFormat) return info->FileType;
  switch (Mode) {
    case 1:
      if (content == ioUnknown) return ioUnknown;
      if (info) {
        if (info->FileType == content) return content;
        // Icon or cursor content yields to the extension's type; other mismatches give ioUnknown.
        return (content == ioICO || content == ioCUR) ? info->FileType : ioUnknown;
      }
      return (content == ioAVI && ext == ".avi") ? content : ioUnknown;
    case 2:
      if (content == ioUnknown && info) return info->FileType;
      return content;
    default:
      return content;
  }
}
