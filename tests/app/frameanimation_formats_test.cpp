// Animated WebP and JPEG XL files reach the window's player through the
// format-neutral frame source: frame count, delays and plays from the
// reader, each frame shown as the animation shows it.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "app/frameanimation.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "support/core/fakeviewhost.h"
#include "view/glideview.h"

namespace {

TEST(FrameAnimationFormats, WebPAndJpegXLAnimationsPlayFrameByFrame) {
  // Both fixtures: 8 x 8, frames of 100, 200 and 300 ms, the last with blue
  // on its left half.
  const struct {
    const char* File;
    int Plays;
  } cases[] = {{"webp/good/anim3.webp", 3}, {"jxl/good/anim3.jxl", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string path = GS_TEST_DATA_DIR;
    path += "/";
    path += c.File;
    TFakeViewHost host(300, 200);
    TGlideView view(host);
    host.Attach(&view);
    ASSERT_TRUE(view.LoadPicture(path).Loaded);
    auto frames = MakeFrameAnimation(view, QString::fromStdString(path), view.IO()->Params());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->FrameCount(), 3);
    EXPECT_EQ(frames->PlayCount(), c.Plays);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(frames->DelayMilliseconds(f), 100 * (f + 1));
    for (int f : {1, 2, 0, 2}) {
      ASSERT_TRUE(frames->ShowFrame(f)) << f;
      const uint8_t* px = view.IEBitmap()->GetScanline(4) + 3 * 1;  // blue, green, red
      EXPECT_EQ(px[0] > 200, f == 2) << f;
    }
    EXPECT_FALSE(frames->ShowFrame(3));
  }
}

}  // namespace
