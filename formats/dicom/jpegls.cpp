/*
 * Turns one in-memory JPEG-LS stream into raw samples through CharLS's C interface. The header is
 * read first, and the layout and byte count it yields are checked before the output buffer is
 * sized and filled. Each CharLS error goes through one helper that words the reason, while the
 * other refusals set their own.
 */
#include "formats/dicom/jpegls.h"

#include <charls/charls.h>

#include <memory>
#include <new>

namespace {

struct TDecoderFree {
  void operator()(charls_jpegls_decoder* d) const { charls_jpegls_decoder_destroy(d); }
};

// Returns false so that a caller can set the reason and leave in one statement.
bool Fail(std::string& Reason, charls_jpegls_errc e) {
  Reason = std::string("the JPEG-LS data is damaged (") + charls_get_error_message(e) + ")";
  return false;
}

}  // namespace

bool IEDecodeJPEGLS(const uint8_t* Data, size_t Size, int64_t MaxBytes, TIEJPEGLSImage& Out,
                    std::string& Reason) {
  std::unique_ptr<charls_jpegls_decoder, TDecoderFree> d(charls_jpegls_decoder_create());
  if (!d) {
    Reason = "not enough memory";
    return false;
  }
  charls_jpegls_errc e = charls_jpegls_decoder_set_source_buffer(d.get(), Data, Size);
  if (e == charls::jpegls_errc::success) e = charls_jpegls_decoder_read_header(d.get());
  if (e != charls::jpegls_errc::success) return Fail(Reason, e);
  charls_frame_info fi{};
  charls_interleave_mode mode{};
  size_t bytes = 0;
  e = charls_jpegls_decoder_get_frame_info(d.get(), &fi);
  if (e == charls::jpegls_errc::success) e = charls_jpegls_decoder_get_interleave_mode(d.get(), &mode);
  // Stride 0 means rows without padding, here and in the decode call, so the two must agree: 512 x
  // 512 at 12 bits, one component, gives 524288 bytes.
  if (e == charls::jpegls_errc::success) e = charls_jpegls_decoder_get_destination_size(d.get(), 0, &bytes);
  if (e != charls::jpegls_errc::success) return Fail(Reason, e);
  if (fi.bits_per_sample < 2 || fi.bits_per_sample > 16 || fi.component_count < 1 ||
      fi.component_count > 4) {
    Reason = "this JPEG-LS sample layout is not supported";
    return false;
  }
  if (static_cast<int64_t>(bytes) > MaxBytes) {
    Reason = "the JPEG-LS frame is larger than its picture";
    return false;
  }
  try {
    Out.Data.resize(bytes);
  } catch (const std::bad_alloc&) {
    Reason = "not enough memory";
    return false;
  }
  e = charls_jpegls_decoder_decode_to_buffer(d.get(), Out.Data.data(), bytes, 0);
  if (e != charls::jpegls_errc::success) return Fail(Reason, e);
  // Set only after a full decode; on failure Data may already be resized while these fields keep
  // their old values.
  Out.Width = static_cast<int32_t>(fi.width);
  Out.Height = static_cast<int32_t>(fi.height);
  Out.Components = fi.component_count;
  Out.Bits = fi.bits_per_sample;
  // A single component also reports mode none, hence the count test.
  Out.Planar = fi.component_count > 1 && mode == charls::interleave_mode::none;
  return true;
}
