// librsvg parses and draws into a cairo surface of premultiplied ARGB; this
// file decides the raster's size (bounded), feeds the document without ever
// switching off the parser's limits, and turns the surface into the buffer's
// colour and alpha.
#include "formats/svg/svgreader.h"
#include "common/codecmodule.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "io/ioparams.h"

namespace {

// Turns SVG bytes into a 24-bit colour buffer with a separate alpha channel. Each entry point
// parses the document anew through Open, asks Size for its extent in pixels and, when a picture is
// wanted, passes both to Render; nothing is kept between calls. A failure comes back as false or a
// null handle with its text in Reason, which the load step gives to IEAbortRead.
constexpr double kDpi = 96.0;

struct TUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using THandle = std::unique_ptr<RsvgHandle, TUnref>;

// Consumes the error: the message is copied before e is freed, so the caller must not touch e
// afterwards. A null error, or one without a message, gives Fallback.
std::string Take(GError* e, const char* Fallback) {
  std::string r = e && e->message ? std::string("SVG: ") + e->message : Fallback;
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
  if (e) g_error_free(e);
  return r;
}

// A handle over the bytes, with the document's own name as the base file so
// that librsvg resolves references against its folder (and refuses the rest).
THandle Open(const uint8_t* Data, size_t Size, const std::string& BaseFile, std::string& Reason) {
  // Never RSVG_HANDLE_FLAG_UNLIMITED: the parser's limits stop entity bombs.
  THandle h(rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE));
  // The base is set before the read, since librsvg needs it while loading. The handle keeps its
  // own reference, so the local one is dropped at once.
  if (!BaseFile.empty()) {
    GFile* base = g_file_new_for_path(BaseFile.c_str());
    rsvg_handle_set_base_gfile(h.get(), base);
    g_object_unref(base);
  }
  rsvg_handle_set_dpi(h.get(), kDpi);
  // The stream borrows Data instead of copying it; the null is the absent release callback. That
  // is enough because the synchronous read below ends before this function returns.
  GInputStream* in = g_memory_input_stream_new_from_data(Data, static_cast<gssize>(Size), nullptr);
  GError* err = nullptr;
  const gboolean ok = rsvg_handle_read_stream_sync(h.get(), in, nullptr, &err);
  g_object_unref(in);
  if (!ok) {
    Reason = Take(err, "the SVG document cannot be read");
    return nullptr;
  }
  return h;
}

// Tries three sources in turn: the intrinsic size, the view box, then the measured extent of the
// drawing. W and H mean something only when the result is true.
bool Size(RsvgHandle* h, double& W, double& H, std::string& Reason) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &W, &H) && W > 0 && H > 0) return true;
  // Sizes in percent or none at all: the view box stands for the size.
  gboolean hasW, hasH, hasBox;
  RsvgLength lw, lh;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasBox, &box);
  // A width of 100% with the view box "0 0 300 150" gives 300 x 150.
  if (hasBox && box.width > 0 && box.height > 0) {
    W = box.width;
    H = box.height;
    return true;
  }
  RsvgRectangle ink, logical;
  GError* err = nullptr;
  if (rsvg_handle_get_geometry_for_element(h, nullptr, &ink, &logical, &err) &&
      logical.width > 0 && logical.height > 0) {
    // Measured from the origin, so the space before the drawing counts: content at x 10 that is 50
    // wide gives 60.
    W = logical.x + logical.width;
    H = logical.y + logical.height;
    return true;
  }
  if (err) g_error_free(err);
  Reason = "the SVG document has no size";
  return false;
}

bool Render(RsvgHandle* h, double DocW, double DocH, double Scale, int32_t Left, int32_t Top,
            int32_t Width, int32_t Height, TIEBitmap& Out, std::string& Reason) {
  // Checked as 32 bits a pixel, which is what the cairo surface takes, and before cairo allocates
  // anything.
  if (Width <= 0 || Height <= 0 || !IECheckImageAllocation(Width, Height, ie32RGB, -1, false)) {
    Reason = "the picture is larger than this viewer allows";
    return false;
  }
  // Cairo reports failure through the surface's status, not a null pointer, and even a failed
  // surface has to be destroyed.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    Reason = "not enough memory";
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  // The viewport spans the whole scaled document, shifted so that (Left, Top) falls on the
  // surface's corner. A document 200 wide at scale 2 with Left 50 gets x -50 and width 400; the
  // surface clips the rest.
  const RsvgRectangle viewport{-static_cast<double>(Left), -static_cast<double>(Top), DocW * Scale,
                               DocH * Scale};
  GError* err = nullptr;
  const gboolean ok = rsvg_handle_render_document(h, cr, &viewport, &err);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (!ok) {
    cairo_surface_destroy(surface);
    Reason = Take(err, "the SVG document cannot be drawn");
    return false;
  }
  // Out is first touched here, so a document that cannot be drawn leaves it as it was.
  const bool allocated = Out.Allocate(Width, Height, ie24RGB);
  TIEBitmap* a = allocated ? Out.AlphaChannel() : nullptr;
  if (!a) {
    cairo_surface_destroy(surface);
    Reason = "not enough memory";
    return false;
  }
  const unsigned char* px = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t y = 0; y < Height; ++y) {
    // ARGB32 pixels are native-endian 32-bit words, so the shifts below hold on any byte order.
    // The stride is in bytes and may exceed Width * 4.
    const uint32_t* src = reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(y) * stride);
    TRGB* row = reinterpret_cast<TRGB*>(Out.GetScanline(y));
    uint8_t* arow = a->GetScanline(y);
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t v = src[x];
      const uint32_t al = v >> 24;
      arow[x] = static_cast<uint8_t>(al);
      // Nothing can be recovered from a fully transparent pixel, and the division below needs a
      // nonzero alpha.
      if (al == 0) {
        row[x] = TRGB{0, 0, 0};
        continue;
      }
      // Cairo keeps colour multiplied by alpha; the buffer keeps them apart.
      auto un = [al](uint32_t c) { return static_cast<uint8_t>((c * 255 + al / 2) / al); };
      // Adding al / 2 rounds to nearest: a stored 64 at alpha 128 becomes (16320 + 64) / 128 =
      // 128.
      row[x] = CreateRGB(un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF));
    }
  }
  cairo_surface_destroy(surface);
  a->SyncFull();
  return true;
}

}  // namespace

IE_MODULE_ENTRY bool IEModuleSVGSize(const uint8_t* Data, size_t Size_, const std::string& BaseFile, double& Width,
               double& Height, std::string& Reason) {
  THandle h = Open(Data, Size_, BaseFile, Reason);
  return h && Size(h.get(), Width, Height, Reason);
}

IE_MODULE_ENTRY bool IEModuleRenderSVG(const uint8_t* Data, size_t Size_, const std::string& BaseFile, double Scale,
                 int32_t Left, int32_t Top, int32_t Width, int32_t Height, TIEBitmap& Out,
                 std::string& Reason) {
  THandle h = Open(Data, Size_, BaseFile, Reason);
  double w, hh;
  if (!h || !Size(h.get(), w, hh, Reason)) return false;
  // The negated comparison also refuses NaN; isfinite then refuses infinity.
  if (!(Scale > 0) || !std::isfinite(Scale)) {
    Reason = "the scale is not valid";
    return false;
  }
  return Render(h.get(), w, hh, Scale, Left, Top, Width, Height, Out, Reason);
}

IE_MODULE_ENTRY void IEModuleLoadSVG(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    std::string reason;
    THandle h = Open(data.data(), data.size(), IOParams.Filename, reason);
    double w = 0, hh = 0;
    if (!h || !Size(h.get(), w, hh, reason)) return IEAbortRead(Progress, reason.c_str());
    // A document may claim any size: beyond half of what a plausible picture
    // takes it is drawn smaller (the window draws it again sharp when zoomed
    // in), so a few bytes never cost more than a moment's drawing.
    const double limit = static_cast<double>(IEGlobalSettings().PlausibleImageBytes) / 8;
    double scale = 1.0;
    // Area grows with the square of the scale, hence the root. With a limit of 1,000,000 pixels, a
    // 4000 x 1000 document gets scale 0.5 and becomes 2000 x 500.
    if (w * hh > limit) scale = std::sqrt(limit / (w * hh));
    const double rw = std::max(1.0, std::round(w * scale)), rh = std::max(1.0, std::round(hh * scale));
    // Tested as doubles, because converting an out-of-range double to int32_t is undefined. A very
    // long, thin document can meet the area limit and still fail here.
    if (rw > INT32_MAX / 8 || rh > INT32_MAX / 8)
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");
    if (!Render(h.get(), w, hh, scale, 0, 0, static_cast<int32_t>(rw), static_cast<int32_t>(rh),
                Bitmap, reason))
      return IEAbortRead(Progress, reason.c_str());
    IOParams.Width = Bitmap.Width();
    IOParams.Height = Bitmap.Height();
    IOParams.OriginalWidth = static_cast<int32_t>(std::min(std::ceil(w), 2147483647.0));
    IOParams.OriginalHeight = static_cast<int32_t>(std::min(std::ceil(hh), 2147483647.0));
    IOParams.SVG_Width = w;
    IOParams.SVG_Height = hh;
    IOParams.SVG_Scale = scale;
    IOParams.BitsPerSample = 8;
    IOParams.SamplesPerPixel = 4;
    IOParams.SetImageCount(1);
    IOParams.SetDpi(96);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}
