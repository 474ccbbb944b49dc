// HEIF (ISO/IEC 23008-12) through libheif, with its decoder plug-ins for HEVC
// and AV1. libheif parses the boxes, assembles grids and applies the
// transformations; this file bounds what it may allocate, picks the sample
// layout the picture needs and moves the rows into the pixel buffer.
#include "formats/heif/heifreader.h"
#include "common/codecmodule.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/parallel.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "formats/common/cicpprofile.h"
#include "formats/common/imagelimits.h"
#include "formats/common/pixelrows.h"
#include "formats/tiff/tiffifd.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// HEVC and AV1 code a flat picture in a few bytes per tile; a file that
// claims more than this many pixels per byte is not a real picture.
constexpr int64_t kMaxPixelsPerByte = 4096;
// libheif's own ceiling on an image's side.
constexpr int kMaxSide = 32768;

inline uint32_t LoadU32BE(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct TContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TOptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

std::string Reason(const heif_error& Error, const char* Fallback) {
  // libheif files its size limits under memory errors.
  if (Error.subcode == heif_suberror_Security_limit_exceeded)
    return "the picture is larger than this viewer allows";
  if (Error.code == heif_error_Memory_allocation_error) return "not enough memory";
  // libheif leaves out the items it has no decoder for, so a primary image
  // coded another way (uncompressed, deflate, JPEG 2000, AVC) is missing.
  if (Error.subcode == heif_suberror_Nonexisting_item_referenced)
    return "the HEIF file's image is missing or coded in a way this viewer cannot read";
  if (Error.code == heif_error_Unsupported_feature || Error.code == heif_error_Unsupported_filetype)
    return std::string("the HEIF file uses a feature this viewer cannot read (") +
           (Error.message ? Error.message : "") + ")";
  if (Error.message && *Error.message) return std::string(Fallback) + " (" + Error.message + ")";
  return Fallback;
}

// The top-level images with the primary first, then the others in the file's order.
std::vector<heif_item_id> ImageOrder(heif_context* Ctx) {
  const int n = heif_context_get_number_of_top_level_images(Ctx);
  std::vector<heif_item_id> ids(static_cast<size_t>(std::max(n, 0)));
  if (n > 0) heif_context_get_list_of_top_level_image_IDs(Ctx, ids.data(), n);
  heif_item_id primary = 0;
  if (heif_context_get_primary_image_ID(Ctx, &primary).code == heif_error_Ok) {
    auto it = std::find(ids.begin(), ids.end(), primary);
    if (it != ids.end()) std::rotate(ids.begin(), it, it + 1);
  }
  return ids;
}

// EXIF blocks (with the offset to their TIFF header in front, ISO/IEC
// 23008-12 annex A) and XMP packets attached to the image.
void ReadMetadata(const heif_image_handle* H, TIOParams& Params) {
  const int n = heif_image_handle_get_number_of_metadata_blocks(H, nullptr);
  if (n <= 0) return;
  std::vector<heif_item_id> ids(static_cast<size_t>(n));
  heif_image_handle_get_list_of_metadata_block_IDs(H, nullptr, ids.data(), n);
  for (heif_item_id id : ids) {
    const char* t = heif_image_handle_get_metadata_type(H, id);
    const std::string type = t ? t : "";
    const char* ct = heif_image_handle_get_metadata_content_type(H, id);
    const std::string contentType = ct ? ct : "";
    const size_t size = heif_image_handle_get_metadata_size(H, id);
    if (size == 0 || size > (size_t{64} << 20)) continue;
    std::vector<uint8_t> data(size);
    if (heif_image_handle_get_metadata(H, id, data.data()).code != heif_error_Ok) continue;
    if (type == "Exif" && size >= 4) {
      const uint32_t skip = LoadU32BE(data.data());
      if (skip <= size - 4) IEReadEXIFBlock(data.data() + 4 + skip, size - 4 - skip, Params);
    } else if (type == "mime" && contentType == "application/rdf+xml") {
      Params.XMP_Info.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
  }
}

void ReadColorProfile(const heif_image_handle* H, TIOParams& Params) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(H);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(H);
    if (size == 0) return;
    auto icc = std::make_unique<TIEICC>();
    icc->Raw.resize(size);
    if (heif_image_handle_get_raw_color_profile(H, icc->Raw.data()).code == heif_error_Ok)
      Params.InputICCProfile = std::move(icc);
    return;
  }
  heif_color_profile_nclx* nclx = nullptr;
  const heif_error err = heif_image_handle_get_nclx_color_profile(H, &nclx);
  // libheif may hand over a profile with an error about its code points.
  std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(
      nclx, heif_nclx_color_profile_free);
  if (err.code != heif_error_Ok || !nclx) return;
  const TIECicpPrimaries p{nclx->color_primary_red_x,   nclx->color_primary_red_y,
                           nclx->color_primary_green_x, nclx->color_primary_green_y,
                           nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                           nclx->color_primary_white_x, nclx->color_primary_white_y};
  std::vector<uint8_t> profile = IEProfileFromCicp(p, nclx->transfer_characteristics);
  if (profile.empty()) return;
  auto icc = std::make_unique<TIEICC>();
  icc->Raw = std::move(profile);
  Params.InputICCProfile = std::move(icc);
}

// libheif's progress over the tiles of a grid, passed on to the load.
struct TProgressLink {
  TProgressRec* Progress;
  int Max = 0;
  int32_t Last = -1;
};
void OnStart(heif_progress_step Step, int Max, void* User) {
  if (Step == heif_progress_step_total) static_cast<TProgressLink*>(User)->Max = Max;
}
void OnProgress(heif_progress_step Step, int Done, void* User) {
  auto* link = static_cast<TProgressLink*>(User);
  if (Step != heif_progress_step_total || link->Max <= 0) return;
  // Decoding takes nine tenths of the load; moving the rows the rest.
  IEProgress(*link->Progress, static_cast<int32_t>(int64_t{Done} * 90 / link->Max), link->Last);
}
void OnEnd(heif_progress_step, void*) {}

// Up to 16-bit samples of Bits bits widened to the full 16-bit range.
inline uint16_t Widen(uint16_t v, int Bits, uint32_t Max) {
  return Bits == 16 ? v : static_cast<uint16_t>((std::min<uint32_t>(v, Max) * 65535u + Max / 2) / Max);
}

// Undoes premultiplied alpha of 8-bit blue-green-red pixels.
void Unpremultiply(uint8_t* Bgr, const uint8_t* A, int32_t W) {
  for (int32_t x = 0; x < W; ++x, Bgr += 3) {
    const unsigned a = A[x];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      Bgr[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (Bgr[c] * 255u + a / 2) / a));
  }
}

}  // namespace

IE_MODULE_ENTRY void IEModuleLoadHEIF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    if (data.size() < 12 || std::memcmp(data.data() + 4, "ftyp", 4) != 0)
      return IEAbortRead(Progress, "not a HEIF file");

    std::unique_ptr<heif_context, TContextDeleter> ctx(heif_context_alloc());
    if (!ctx) return IEAbortRead(Progress, "not enough memory");
    const TIEGlobalSettings& g = IEGlobalSettings();
    // libheif refuses larger items before it allocates for them.
    heif_context_set_maximum_image_size_limit(
        ctx.get(), static_cast<int>(std::clamp<int64_t>(g.MaxImageBytes / 3, 1, kMaxSide)));
    heif_context_set_max_decoding_threads(ctx.get(), IEParallelThreads());
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(),
                                                                nullptr);
    if (err.code != heif_error_Ok)
      return IEAbortRead(Progress, Reason(err, "the HEIF file is damaged").c_str());

    const std::vector<heif_item_id> order = ImageOrder(ctx.get());
    Params.SetImageCount(static_cast<int32_t>(order.size()));
    if (order.empty()) return IEAbortRead(Progress, "the HEIF file holds no image");
    const int32_t index = std::max(Params.ImageIndex(), 0);
    if (index >= static_cast<int32_t>(order.size()))
      return IEAbortRead(Progress, "the HEIF file has fewer images than asked for");
    heif_image_handle* rawHandle = nullptr;
    err = heif_context_get_image_handle(ctx.get(), order[index], &rawHandle);
    if (err.code != heif_error_Ok)
      return IEAbortRead(Progress, Reason(err, "the HEIF file is damaged").c_str());
    std::unique_ptr<heif_image_handle, THandleDeleter> handle(rawHandle);

    // The size after the container's transformations.
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle.get()));
    if (w <= 0 || h <= 0) return IEAbortRead(Progress, "the HEIF picture size is not valid");
    const bool wide = bits > 8 && Params.NativePixelFormat;
    const TIEPixelFormat pf = wide ? ie48RGB : ie24RGB;
    Params.Width = Params.OriginalWidth = w;
    Params.Height = Params.OriginalHeight = h;
    Params.BitsPerSample = bits;
    Params.SamplesPerPixel = alpha ? 4 : 3;
    ReadMetadata(handle.get(), Params);
    // libheif has turned, mirrored and cropped the picture: an EXIF
    // orientation must not turn it again.
    Params.SetEXIF_Orientation(1);
    ReadColorProfile(handle.get(), Params);

    const int64_t fillable = static_cast<int64_t>(data.size()) * kMaxPixelsPerByte * 4;
    // libheif holds the decoded planes beside the buffer.
    if (!IECheckImageAllocation(w, h, pf, fillable, alpha) ||
        !IECheckImageAllocation(w, int64_t{h} * 2, pf, fillable * 2, alpha))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");

    std::unique_ptr<heif_decoding_options, TOptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return IEAbortRead(Progress, "not enough memory");
    TProgressLink link{&Progress};
    options->start_progress = OnStart;
    options->on_progress = OnProgress;
    options->end_progress = OnEnd;
    options->progress_user_data = &link;
    options->convert_hdr_to_8bit = wide ? 0 : 1;
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                                             : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA
                                             : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    std::unique_ptr<heif_image, TImageDeleter> image(rawImage);
    if (err.code != heif_error_Ok || !image)
      return IEAbortRead(Progress, Reason(err, "the HEIF data is damaged").c_str());
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || iw != w || ih != h || stride <= 0)
      return IEAbortRead(Progress, "the HEIF data is damaged");
    const int planeBits =
        wide ? std::max(1, heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved))
             : 8;
    const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.get());
    if (!IEProgress(Progress, 90, link.Last)) return;

    if (!Bitmap.Allocate(w, h, pf)) return IEAbortRead(Progress, "not enough memory");
    TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
    if (alpha && !a) return IEAbortRead(Progress, "not enough memory");
    // The rows are independent: bands of them move on the pool's threads.
    // Rows of file-backed storage are mapped one at a time, so those stay here.
    std::vector<uint8_t*> rows(static_cast<size_t>(h)), alphaRows(alpha ? h : 0);
    const bool mapped = Bitmap.Location() != ieMemory;
    const int32_t bands = mapped ? 1 : std::min<int32_t>(h, IEParallelThreads() * 4);
    if (!mapped)
      for (int32_t y = 0; y < h; ++y) {
        rows[y] = Bitmap.GetScanline(y);
        if (a) alphaRows[y] = a->GetScanline(y);
      }
    const uint32_t max = (1u << std::min(planeBits, 16)) - 1;
    IEParallelFor(bands, [&](int32_t band) {
      const int32_t y0 = static_cast<int32_t>(int64_t{h} * band / bands);
      const int32_t y1 = static_cast<int32_t>(int64_t{h} * (band + 1) / bands);
      std::vector<uint16_t> wideRow(wide ? static_cast<size_t>(w) * 4 : 0);
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = plane + static_cast<size_t>(stride) * y;
        uint8_t* dst = mapped ? Bitmap.GetScanline(y) : rows[y];
        uint8_t* ar = a ? (mapped ? a->GetScanline(y) : alphaRows[y]) : nullptr;
        if (wide) {
          const int ch = alpha ? 4 : 3;
          std::memcpy(wideRow.data(), src, static_cast<size_t>(w) * ch * 2);
          for (size_t i = 0; i < static_cast<size_t>(w) * ch; ++i)
            wideRow[i] = Widen(wideRow[i], planeBits, max);
          IESplit16(wideRow.data(), ch, reinterpret_cast<uint16_t*>(dst), ar, w);
        } else if (alpha) {
          IESplitRGBA(src, dst, ar, w);
          if (premultiplied) Unpremultiply(dst, ar, w);
        } else {
          IESwapRGB(src, dst, w);
        }
      }
    });
    if (a) a->SyncFull();
    IEProgress(Progress, 100, link.Last);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const EIEFileError&) {
    IEAbortRead(Progress, "the file could not be read");
  }
}
