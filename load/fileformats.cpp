/*
 * Keeps one process-wide table of file formats and answers lookups by type, extension or position.
 * The table is filled with the built-in rows on first use, and later registrations are appended
 * behind them. Both searches walk from the front and return the first match, so an earlier entry
 * hides a later one with the same type or extension. One mutex guards the list, but lookups hand
 * out plain pointers that outlive the lock and stay valid only until their entry is unregistered.
 */
#include "load/fileformats.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

// The cast matters: std::tolower is undefined for negative values, which bytes above 127 give
// where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Entries are held by pointer, so a growing vector moves no format info and pointers handed out
// earlier survive later registrations.
struct TFormatTable {
  std::mutex Lock;
  std::vector<std::unique_ptr<TIEFileFormatInfo>> Entries;
};

void RegisterBuiltins(TFormatTable& t);

TFormatTable& Table() {
  // This initialiser runs once even when several threads arrive together. The built-in rows go
  // straight into t without the lock, since no other caller can see the table yet and calling
  // Table() from here would re-enter its own initialisation.
  static TFormatTable* table = [] {
    auto* t = new TFormatTable;  // lives as long as the process: readers may run at exit
    RegisterBuiltins(*t);
    return t;
  }();
  return *table;
}

void AddBuiltin(TFormatTable& t, TIOFileType FileType, const std::string& FullName,
                const std::string& Extensions, TIECountImageStream CountFunction, bool CanWrite,
                bool CanRead) {
  if (!CanWrite && !CanRead) return;
  auto e = std::make_unique<TIEFileFormatInfo>();
  e->FileType = FileType;
  e->FullName = FullName;
  e->Extensions = Extensions;
  e->InternalFormat = true;
  // Built-in entries are served by the input component itself: only the
  // presence of these routines matters.
  if (CanRead) e->ReadFunction = [](TIEStream&, TIEBitmap&, TIOParams&, TProgressRec&, bool) {};
  if (CanWrite) e->WriteFunction = [](TIEStream&, TIEBitmap&, TIOParams&, TProgressRec&) {};
  e->TryFunction = [](TIEStream&, bool) { return false; };
  e->CountFunction = std::move(CountFunction);
  t.Entries.push_back(std::move(e));
}

void RegisterBuiltins(TFormatTable& t) {
  struct Row {
    TIOFileType type;
    const char* name;
    const char* ext;
    bool read, write;
  };
  // An empty extension list, as for ioBMPRAW, leaves an entry reachable by type or index but not
  // by extension.
  static const Row rows[] = {
      {ioTIFF, "TIFF Image", "TIFF;TIF;FAX;G3F;G3N", true, true},
      {ioGIF, "GIF Image", "GIF", true, true},
      {ioJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true},
      {ioPCX, "PaintBrush", "PCX", true, true},
      {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true},
      {ioBMPRAW, "Raw Bitmap", "", true, true},
      {ioICO, "Windows Icon", "ICO", true, true},
      {ioCUR, "Windows Cursor", "CUR", true, false},
      {ioPNG, "Portable Network Graphics", "PNG", true, true},
      {ioDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true},
      {ioWMF, "Windows Metafile", "WMF", true, false},
      {ioEMF, "Enhanced Metafile", "EMF", true, false},
      {ioTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true},
      {ioPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true},
      {ioWBMP, "Wireless Bitmap", "WBMP", true, true},
      {ioJP2, "JPEG2000", "JP2", true, true},
      {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
      {ioPS, "PostScript", "PS;EPS", false, true},
      {ioPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true},
      {ioDCX, "Multipage PCX", "DCX", true, true},
      {ioRAW, "Camera Raw Image",
       "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;"
       "CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
       true, false},
      {ioPSD, "Photoshop PSD", "PSD;PSB", true, true},
      {ioIEV, "Vector Objects File", "IEV", true, true},
      {ioALL, "Vector Advanced File", "ALL", true, true},
      {ioIEN, "Glidescale Layers", "IEN;LYR", true, true},
      {ioSVG, "Scalable Vector Graphics", "SVG", true, true},
      // There is no platform imaging component on this system: only the WebP
      // entry follows, without an image counter.
      {ioWEBP, "WebP", "WEBP", true, true},
      {ioHDR, "Radiance HDR", "HDR;PIC;RGBE;XYZE", true, false},
      {ioEXR, "OpenEXR", "EXR", true, false},
      // Read by this system's own readers; none of them writes.
      {ioHEIF, "High Efficiency Image File", "HEIC;HEIF;HIF;AVIF", true, false},
      {ioJXL, "JPEG XL", "JXL", true, false},
      {ioQOI, "Quite OK Image", "QOI", true, false},
  };
  // Row holds read before write while AddBuiltin takes write first, so the flags are passed in
  // swapped order: ioCUR with {true, false} arrives as CanWrite false, CanRead true.
  for (const Row& r : rows) AddBuiltin(t, r.type, r.name, r.ext, nullptr, r.write, r.read);
}

}  // namespace

std::string TIEFileFormatInfo::SuitableExtension() const {
  return Lower(Extensions.substr(0, Extensions.find(';')));
}

void IERegisterBuiltinFormat(TIOFileType FileType, const std::string& FullName,
                             const std::string& Extensions, TIECountImageStream CountFunction,
                             bool CanWrite, bool CanRead) {
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  AddBuiltin(t, FileType, FullName, Extensions, std::move(CountFunction), CanWrite, CanRead);
}

// A null Info is ignored. An external entry for "PNG" is found by extension only once the built-in
// one has been unregistered, because it stands behind it.
void IERegisterExternalFormat(std::unique_ptr<TIEFileFormatInfo> Info) {
  if (!Info) return;
  Info->InternalFormat = false;
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  t.Entries.push_back(std::move(Info));
}

// Erasing destroys the info, so pointers to it must no longer be used. A second entry of the same
// type stays and becomes the new match.
void IEUnregisterFormat(TIOFileType FileType) {
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  auto it = std::find_if(t.Entries.begin(), t.Entries.end(),
                         [&](const auto& e) { return e->FileType == FileType; });
  if (it != t.Entries.end()) t.Entries.erase(it);
}

int32_t IEFileFormatsCount() {
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  return static_cast<int32_t>(t.Entries.size());
}

TIEFileFormatInfo* IEFileFormatsItem(int32_t Index) {
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  if (Index < 0 || Index >= static_cast<int32_t>(t.Entries.size())) return nullptr;
  return t.Entries[Index].get();
}

TIEFileFormatInfo* FormatInfoByType(TIOFileType FileType) {
  // ioUnknown is also the default of an entry whose type was not set; such an entry must not be
  // returned as a match.
  if (FileType == ioUnknown) return nullptr;
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  for (const auto& e : t.Entries)
    if (e->FileType == FileType) return e.get();
  return nullptr;
}

TIEFileFormatInfo* FormatInfoByExtension(const std::string& Ext) {
  std::string want = Lower(Ext);
  if (!want.empty() && want[0] == '.') want.erase(0, 1);
  if (want.empty()) return nullptr;
  TFormatTable& t = Table();
  std::lock_guard lock(t.Lock);
  for (const auto& e : t.Entries) {
    const std::string exts = Lower(e->Extensions);
    size_t start = 0;
    // Compares whole items between semicolons. For "bmp;dib;rle" and "dib" the first pass covers 0
    // to 3, the second 4 to 7 and matches; "di" matches nothing.
    while (start <= exts.size()) {
      const size_t end = std::min(exts.find(';', start), exts.size());
      if (exts.compare(start, end - start, want) == 0 && end - start == want.size()) return e.get();
      start = end + 1;
    }
  }
  return nullptr;
}

std::string IEFileExtension(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  const size_t dot = Name.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
  // 3, so the result is empty. "name." gives ".", which FormatInfoByExtension strips to nothing
  // and rejects.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(Name.substr(dot));
}
