// Painting on the fake host: what the back buffer holds after a paint, when it
// is rebuilt, what reaches the window, the lock and the stability countdown.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/platform.h"
#include "tests/view/viewfixture.h"

namespace {

constexpr TColor kBackground = 0x1E140A;  // RGB(10, 20, 30)
// Matches the interval of the view's DrawSelTimer, which the housekeeping test checks. Advancing
// the host by this amount is one tick of that timer, so the countdown tests count in steps of it.
constexpr int64_t kStabilityTick = 210;

// Every pixel of the test pictures tells where it came from.
TRGB PictureColour(int32_t x, int32_t y) {
  // Blue stays between 137 and 200, so no pattern pixel can equal the background (blue 30), white
  // (blue 255) or the {1, 2, 3} used further down. The colours repeat every 256 columns and every
  // 256 rows: a shift by exactly 256 would go unnoticed.
  return TRGB{uint8_t(200 - (x & 63)), uint8_t(y & 255), uint8_t(x & 255)};
}

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string Show(TRGB c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

TRGB BackgroundRGB() {
  // TRGB is filled blue first, while a TColor keeps red in its low byte, so 0x1E140A becomes {30,
  // 20, 10}.
  return TRGB{GetBValue(kBackground), GetGValue(kBackground), GetRValue(kBackground)};
}

class PaintTest : public ViewTest {
 protected:
  PaintTest() {
    view.SetBackground(kBackground);
    // Window() reads this image, so the host has to keep what is copied to it.
    host.SetKeepWindowImage(true);
  }

  // A picture whose pixel (x, y) is PictureColour(x, y).
  void SetPatternPicture(int32_t Width, int32_t Height) {
    TIEBitmap* b = view.IEBitmap();
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(b->Allocate(Width, Height, ie24RGB));
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) b->SetPixels_ie24RGB(x, y, PictureColour(x, y));
    // Writing pixels straight into the bitmap tells the view nothing. Update() makes it take in
    // the new size and marks the buffer for a rebuild, but the drawing itself waits for a paint.
    view.Update();
  }

  // The pending paint, as the platform delivers it.
  void PaintNow() { host.PaintPending(); }
  void PaintAll() { view.Paint(TRect{0, 0, host.ClientWidth(), host.ClientHeight()}); }

  TRGB Buffer(int32_t x, int32_t y) { return view.BackBuffer()->GetPixels_ie24RGB(x, y); }
  TRGB Window(int32_t x, int32_t y) { return host.WindowImage()->GetPixels_ie24RGB(x, y); }

  // Checks every pixel of the back buffer against Expected(x, y), reporting
  // the first few that differ.
  template <class F>
  void ExpectBuffer(F&& Expected) {
    TIEBitmap* b = view.BackBuffer();
    // The size is settled before any pixel is read, because the loops below run over the bitmap
    // and Expected works in client coordinates.
    ASSERT_EQ(b->Width(), host.ClientWidth());
    ASSERT_EQ(b->Height(), host.ClientHeight());
    int wrong = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB want = Expected(x, y), got = Buffer(x, y);
        if (Same(want, got)) continue;
        // A misplaced picture can spoil most of 707 x 437 pixels. All mismatches are counted but
        // only five are printed, and the check after the loop gives the total.
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << Show(got) << ", wanted "
                        << Show(want);
      }
    EXPECT_EQ(wrong, 0);
  }
};

}  // namespace

TEST_F(PaintTest, TheBackBufferIsATwentyFourBitPlatformBitmapOfTheClientSize) {
  // The pointer is taken once and used after both size changes, so the view has to resize this
  // same object rather than replace it. Before the first paint the buffer is still 10 x 10.
  TIEBitmap* b = view.BackBuffer();
  EXPECT_EQ(b->Width(), 10);
  EXPECT_EQ(b->Height(), 10);
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  EXPECT_EQ(b->Location(), ieTBitmap);
  SetPicture(300, 200);
  PaintNow();
  EXPECT_EQ(b->Width(), 707);
  EXPECT_EQ(b->Height(), 437);
  EXPECT_EQ(b->Location(), ieTBitmap);
  host.Resize(500, 300);
  PaintNow();
  EXPECT_EQ(b->Width(), 500);
  EXPECT_EQ(b->Height(), 300);
}

TEST_F(PaintTest, APictureBelowTwoPixelsBothWaysPaintsOnlyTheBackground) {
  struct Case {
    int32_t w, h;
    // One side of two or more pixels is enough for the picture to be drawn: 1 x 5 and 5 x 1
    // appear, 1 x 1 does not.
    bool drawn;
  } cases[] = {{1, 1, false}, {1, 5, true}, {5, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SetPatternPicture(c.w, c.h);
    PaintNow();
    const int32_t ox = (707 - c.w) / 2, oy = (437 - c.h) / 2;
    ExpectBuffer([&](int32_t x, int32_t y) {
      const bool inside = x >= ox && x < ox + c.w && y >= oy && y < oy + c.h;
      return inside && c.drawn ? PictureColour(x - ox, y - oy) : BackgroundRGB();
    });
  }
}

TEST_F(PaintTest, ASmallerPictureIsDrawnCentredOnTheBackground) {
  // After a picture that covered the whole view, nothing of it may remain.
  SetPicture(707, 437);
  PaintNow();
  SetPatternPicture(300, 200);
  PaintNow();
  // The spare room is 407 columns and 237 rows; halved, 203.5 and 118.5 lose their fraction. The
  // picture therefore covers columns 203 to 502 and rows 118 to 317, with the odd pixel left over
  // on the right and at the bottom.
  EXPECT_EQ(view.OffsetX(), 203);
  EXPECT_EQ(view.OffsetY(), 118);
  ExpectBuffer([](int32_t x, int32_t y) {
    const bool inside = x >= 203 && x < 503 && y >= 118 && y < 318;
    return inside ? PictureColour(x - 203, y - 118) : BackgroundRGB();
  });
}

// The 706-wide case has offset (707 - 706) / 2 = 0, so only the last column is uncovered. The
// corner at (0, 0) is still expected in the background colour, which shows that the fill runs
// beneath the picture too and not just around it.
TEST_F(PaintTest, TheFillIsSkippedOnlyWhereAnOpaquePictureCoversTheBuffer) {
  // What the fill does is seen on a bitmap that already holds something else.
  struct Case {
    const char* name;
    int32_t w, h;
    bool withAlpha;
    bool filled;
  } cases[] = {
      {"covering", 707, 437, false, false},
      {"covering, with alpha", 707, 437, true, true},
      {"narrower", 706, 437, false, true},
      {"larger", 900, 600, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetPicture(c.w, c.h);
    if (c.withAlpha) {
      view.IEBitmap()->AlphaChannel()->SetPixels_ie8(0, 0, 128);
      // One pixel of weight 128 makes the picture see-through, and clearing the full flag declares
      // it. The background must then be filled although the picture covers the whole buffer.
      view.IEBitmap()->AlphaChannel()->SetFull(false);
    }
    // The test calls PaintBackgroundArea directly instead of painting, so it brings the geometry
    // up to date for the new picture itself.
    view.CalcRenderGeometry();
    // The target starts white, so a corner that is still white means the fill was skipped.
    TIEBitmap target(host.ClientWidth(), host.ClientHeight(), ie24RGB, clWhite);
    view.PaintBackgroundArea(&target, nullptr, true, false, clNone, c.withAlpha);
    const TRGB corner = target.GetPixels_ie24RGB(0, 0);
    EXPECT_EQ(Same(corner, BackgroundRGB()), c.filled) << Show(corner);
  }
}

TEST_F(PaintTest, BackgroundAndOuterBackgroundColours) {
  SetPicture(300, 200);
  view.SetBackground(clBtnFace);
  // The platform colour changes after clBtnFace was set as background, so the view has to look it
  // up when it draws and not when the property is written.
  platform::SetSystemButtonFaceColor(RGBColor(1, 2, 3));
  PaintNow();
  EXPECT_TRUE(Same(Buffer(0, 0), (TRGB{3, 2, 1}))) << "the button face of the platform";
  view.SetBackgroundOuter(RGBColor(250, 0, 5));
  EXPECT_TRUE(view.UpdateBackBuffer()) << "a new colour is drawn at once";
  PaintNow();
  EXPECT_TRUE(Same(Buffer(0, 0), (TRGB{5, 0, 250})));
  EXPECT_TRUE(Same(Buffer(300, 200), (TRGB{255, 255, 255}))) << "the picture itself";
  // This colour is global to the process and would leak into later tests. The checks above are
  // EXPECTs, which carry on after a failure, so a failed one does not skip this line.
  platform::SetSystemButtonFaceColor(platform::kDefaultButtonFace);
}

TEST_F(PaintTest, AtThreeHundredPercentTenByTenIsACentredBlockOfThreeByThreeSquares) {
  SetPatternPicture(10, 10);
  view.SetZoom(300);
  PaintNow();
  // The block starts at 338, 203. Screen column 343 is five pixels into it and shows picture
  // column 5 / 3 = 1.
  const int32_t ox = (707 - 30) / 2, oy = (437 - 30) / 2;
  EXPECT_EQ(view.OffsetX(), ox);
  EXPECT_EQ(view.OffsetY(), oy);
  ExpectBuffer([&](int32_t x, int32_t y) {
    const bool inside = x >= ox && x < ox + 30 && y >= oy && y < oy + 30;
    return inside ? PictureColour((x - ox) / 3, (y - oy) / 3) : BackgroundRGB();
  });
}

TEST_F(PaintTest, AtFiftyPercentAThreeColumnPictureShowsColumnsZeroAndTwo) {
  SetPatternPicture(3, 40);
  view.SetZoom(50);
  PaintNow();
  // Half of three columns is 1.5, which becomes 2. The screen columns take picture columns 0 and
  // 2; column 1 is dropped, not mixed into its neighbours.
  const int32_t ox = (707 - 2) / 2, oy = (437 - 20) / 2;
  ExpectBuffer([&](int32_t x, int32_t y) {
    const bool inside = x >= ox && x < ox + 2 && y >= oy && y < oy + 20;
    return inside ? PictureColour((x - ox) * 2, (y - oy) * 2) : BackgroundRGB();
  });
}

TEST_F(PaintTest, APictureShrunkToAFewPixelsEachWayIsDrawnWhole) {
  // 3 x 3 at 50 % would be 2 x 2 pixels; it keeps its nine, one to one.
  SetPatternPicture(3, 3);
  view.SetZoom(50);
  PaintNow();
  const int32_t ox = view.OffsetX(), oy = view.OffsetY();
  ExpectBuffer([&](int32_t x, int32_t y) {
    const bool inside = x >= ox && x < ox + 3 && y >= oy && y < oy + 3;
    return inside ? PictureColour(x - ox, y - oy) : BackgroundRGB();
  });
}

TEST_F(PaintTest, ScrollingByOneScreenPixelAtFourHundredPercentMovesByWholePicturePixels) {
  SetPatternPicture(300, 200);
  view.SetZoom(400);
  view.SetViewXY(0, 0);
  PaintNow();
  ASSERT_TRUE(host.Bar(iesbHorizontal).Visible);
  const auto shownFrom = [&](int32_t firstColumn) {
    // firstColumn is captured by value because the inner lambda is called after the outer one has
    // returned and its parameter is gone.
    return [&, firstColumn](int32_t x, int32_t y) {
      return PictureColour(firstColumn + x / 4, y / 4);
    };
  };
  ExpectBuffer(shownFrom(0));
  const int64_t rebuilds = view.BackBufferRebuilds();
  // At 400 % a picture pixel is four screen pixels wide, so origins 0 to 3 all start on column 0
  // and origins 4 to 7 on column 1. The image never starts partway through a picture pixel.
  for (int32_t x = 1; x <= 3; ++x) {
    SCOPED_TRACE(x);
    view.SetViewX(x);
    PaintNow();
    ExpectBuffer(shownFrom(0));
  }
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds + 3) << "each scroll rebuilds the buffer";
  view.SetViewX(4);
  PaintNow();
  ExpectBuffer(shownFrom(1));
  view.SetViewX(7);
  PaintNow();
  ExpectBuffer(shownFrom(1));
}

TEST_F(PaintTest, WhileLockedNothingIsDrawnAndUnlockingDrawsTheWholeView) {
  SetPatternPicture(300, 200);
  PaintNow();
  host.ClearCopiedRects();
  const int64_t rebuilds = view.BackBufferRebuilds();

  view.LockPaint();
  view.SetViewXY(0, 0);  // nothing to scroll: no change
  view.Update();
  EXPECT_TRUE(view.FullUpdateRequest());
  view.Paint(TRect{0, 0, 100, 100});
  EXPECT_TRUE(host.CopiedRects().empty());
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds);
  EXPECT_FALSE(view.FullUpdateRequest()) << "a locked paint still uses up the request";

  // The locked paint used up the full request, so unlocking has to raise a new one. Without it the
  // next paint would cover only the small rectangle the platform asks for.
  view.UnlockPaint();
  EXPECT_TRUE(view.FullUpdateRequest());
  EXPECT_TRUE(view.UpdateBackBuffer());
  // The platform may ask for a part only; the view draws all of it.
  view.Paint(TRect{10, 10, 20, 20});
  ASSERT_EQ(host.CopiedRects().size(), 1u);
  EXPECT_EQ(host.CopiedRects()[0], (TRect{0, 0, 707, 437}));
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds + 1);
}

TEST_F(PaintTest, CoveringAndUncoveringOnlyCopiesFromTheBuffer) {
  SetPatternPicture(300, 200);
  PaintNow();
  const int64_t rebuilds = view.BackBufferRebuilds();
  ASSERT_EQ(rebuilds, 1);
  // Another window covered part of the view and went away.
  host.WindowImage()->FillRect(200, 100, 400, 300, clBlack);
  // Right and bottom of a TRect are exclusive, so 401 and 301 are needed to take in column 400 and
  // row 300.
  view.Paint(TRect{200, 100, 401, 301});
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds);
  EXPECT_EQ(host.CopiedRects().back(), (TRect{200, 100, 401, 301}));
  for (int32_t y = 100; y <= 300; y += 50)
    for (int32_t x = 200; x <= 400; x += 50)
      EXPECT_TRUE(Same(Window(x, y), Buffer(x, y))) << x << "," << y;
  EXPECT_TRUE(Same(Window(250, 150), PictureColour(250 - 203, 150 - 118)));
  // A request whose right or bottom is 0 stands for the whole area.
  view.Paint(TRect{0, 0, 0, 0});
  EXPECT_EQ(host.CopiedRects().back(), (TRect{0, 0, 707, 437}));
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds);
}

TEST_F(PaintTest, UpdateRectRecomposesOnlyItsRectangleWithTheTablesInLine) {
  // Enlarged, scrolled in one direction and centred in the other, so that the
  // rectangle cuts the drawn picture at an offset while the tables' windows
  // do not start at 0.
  struct Case {
    int32_t w, h, viewX, viewY;
    bool wide;
  } cases[] = {{400, 60, 301, 0, true}, {60, 400, 0, 301, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wide ? "wide" : "tall");
    SetPatternPicture(c.w, c.h);
    view.SetZoom(300);
    view.SetViewXY(c.viewX, c.viewY);
    PaintNow();
    // The offsets are read from the view, not computed from 707 x 437, because a visible scroll
    // bar takes room from the client area.
    const int32_t ox = view.OffsetX(), oy = view.OffsetY();
    ASSERT_GT(c.wide ? oy : ox, 0);
    // Starting 7 pixels into the drawn picture cuts through a picture pixel, as 7 is not a
    // multiple of 3. A partial redraw that counted from the edge of the rectangle would give
    // different pixels.
    const TRect rect = c.wide ? TRect{100, oy + 7, 260, oy + 50} : TRect{ox + 7, 100, ox + 50, 260};

    // The picture changes behind the view's back; only the rectangle is told.
    TIEBitmap* p = view.IEBitmap();
    for (int32_t y = 0; y < p->Height(); ++y)
      for (int32_t x = 0; x < p->Width(); ++x) p->SetPixels_ie24RGB(x, y, TRGB{1, 2, 3});
    const int64_t rebuilds = view.BackBufferRebuilds();
    view.UpdateRect(rect, true);
    EXPECT_EQ(view.BackBufferRebuilds(), rebuilds + 1);
    EXPECT_EQ(host.InvalidatedRects().back(), rect);

    // Inside: what a full paint of the changed picture shows; outside: as before.
    TIEBitmap partial(view.BackBuffer());
    // The buffer was copied first because this full repaint overwrites it. The repainted buffer
    // then serves as the expected content inside the rectangle.
    view.Update();
    PaintNow();
    int wrong = 0;
    for (int32_t y = 0; y < host.ClientHeight(); ++y)
      for (int32_t x = 0; x < host.ClientWidth(); ++x) {
        const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
        const TRGB got = partial.GetPixels_ie24RGB(x, y);
        if (inside && !Same(got, Buffer(x, y)) && ++wrong <= 5)
          ADD_FAILURE() << "inside at " << x << "," << y << ": " << Show(got);
        if (!inside && Same(got, TRGB{1, 2, 3}) && ++wrong <= 5)
          ADD_FAILURE() << "outside at " << x << "," << y << " was recomposed";
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PaintTest, TheStabilityCountdownEndsInOneMoreFullRepaint) {
  SetPatternPicture(300, 200);
  PaintNow();
  EXPECT_EQ(host.EnabledTimers(kStabilityTick), 0) << "the paint stopped the idle timer";

  view.SetZoom(200);
  // The zoom sets the count to 4, the paint takes it to 3 and each tick takes one more. Two ticks
  // leave 1 with no rebuild owed; the third reaches 0 and asks for the full repaint.
  EXPECT_EQ(view.ViewStable(), 4);
  PaintNow();
  EXPECT_EQ(view.ViewStable(), 3);
  EXPECT_EQ(host.EnabledTimers(kStabilityTick), 1);
  const int64_t rebuilds = view.BackBufferRebuilds();
  host.Advance(2 * kStabilityTick);
  EXPECT_EQ(view.ViewStable(), 1);
  EXPECT_FALSE(view.UpdateBackBuffer());
  const int32_t invalidations = host.InvalidateCount();
  host.Advance(kStabilityTick);
  EXPECT_EQ(view.ViewStable(), 0);
  EXPECT_GT(host.InvalidateCount(), invalidations);
  EXPECT_TRUE(view.FullUpdateRequest());
  EXPECT_TRUE(view.UpdateBackBuffer());
  PaintNow();
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds + 1);
  EXPECT_EQ(host.CopiedRects().back(), (TRect{0, 0, host.ClientWidth(), host.ClientHeight()}));
  host.Advance(kStabilityTick);
  EXPECT_EQ(host.EnabledTimers(kStabilityTick), 0) << "the timer stops once both counts are out";
  host.Advance(10 * kStabilityTick);
  EXPECT_EQ(view.BackBufferRebuilds(), rebuilds + 1);
}

TEST_F(PaintTest, TheHousekeepingTimerStartsWithTheViewAndItsFirstTickStopsIt) {
  TFakeViewHost h;
  // Declared after its host, the view is destroyed before it.
  TGlideView v(h);
  h.Attach(&v);
  ASSERT_NE(v.DrawSelTimer(), nullptr);
  EXPECT_EQ(v.DrawSelTimer()->Interval(), 210);
  EXPECT_EQ(h.EnabledTimers(kStabilityTick), 1);
  h.Advance(kStabilityTick);
  EXPECT_EQ(h.EnabledTimers(kStabilityTick), 0);
}

TEST_F(PaintTest, AFailedPaintDoesNotStopTheNextOne) {
  SetPatternPicture(300, 200);
  int calls = 0;
  // The handler runs before the copy to the window and before the rebuild flag is cleared. A throw
  // in it therefore leaves the window untouched and the flag set, and the next paint calls the
  // handler again.
  view.OnDrawBackBuffer = [&](TGlideView*) {
    if (++calls == 1) throw std::runtime_error("failed");
  };
  EXPECT_NO_THROW(PaintNow());
  EXPECT_TRUE(host.CopiedRects().empty());
  EXPECT_TRUE(view.UpdateBackBuffer()) << "the rebuild is still owed";
  view.Paint(TRect{0, 0, 50, 50});
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(view.UpdateBackBuffer());
  EXPECT_EQ(host.CopiedRects().size(), 1u);
}

TEST_F(PaintTest, NothingIsDrawnWithoutAClientArea) {
  SetPatternPicture(30, 20);
  host.Resize(0, 300);
  view.Paint(TRect{0, 0, 10, 10});
  EXPECT_TRUE(host.CopiedRects().empty());
  EXPECT_EQ(view.BackBufferRebuilds(), 0);
}

TEST_F(PaintTest, AnAlphaChannelBlendsThePictureOverTheBackground) {
  SetPatternPicture(300, 200);
  TIEBitmap* alpha = view.IEBitmap()->AlphaChannel();
  alpha->SetPixels_ie8(0, 0, 0);
  alpha->SetPixels_ie8(1, 0, 128);
  alpha->SetFull(false);
  view.Update();
  PaintNow();
  EXPECT_TRUE(Same(Buffer(203, 118), BackgroundRGB()));
  const TRGB bg = BackgroundRGB();
  const auto mix = [&](int32_t x, int a) {
    const TRGB s = PictureColour(x, 0);
    // For picture column 1 at weight 128, blue goes from 30 towards 199: 128 * 169 >> 8 is 84,
    // giving 114. Red goes from 10 towards 1: -1152 >> 8 rounds down to -5, giving 5.
    const auto m = [a](int d, int c) { return uint8_t(d + ((a * (c - d)) >> 8)); };
    return TRGB{m(bg.b, s.b), m(bg.g, s.g), m(bg.r, s.r)};
  };
  EXPECT_TRUE(Same(Buffer(204, 118), mix(1, 128))) << Show(Buffer(204, 118));
  // Full weight moves 255/256 of the way.
  EXPECT_TRUE(Same(Buffer(205, 118), mix(2, 255))) << Show(Buffer(205, 118));
}

TEST_F(PaintTest, AlphaInTheFourthByteIsBlendedOverTheBackgroundNotOverEarlierContent) {
  // A white picture fills the buffer first; what it leaves behind must not show
  // through the transparent pixels of the next one, smaller or covering.
  struct Case {
    const char* name;
    int32_t w, h, ox, oy;
  } cases[] = {{"smaller than the view", 300, 200, 203, 118},
               {"covering the view", 707, 437, 0, 0}};
  const TRGB bg = BackgroundRGB();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetPicture(707, 437);
    PaintNow();
    // The leftover white must really be there, or the checks below could not detect it. Over the
    // background the half-weight pixel is {35, 50, 65}; over white its blue would be 147.
    ASSERT_TRUE(Same(Buffer(c.ox, c.oy), (TRGB{255, 255, 255})));
    TIEBitmap* b = view.IEBitmap();
    ASSERT_TRUE(b->Allocate(c.w, c.h, ie32RGB));
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) b->SetPixels_ie32RGB(x, y, TRGBA{40, 80, 120, 255});
    b->SetPixels_ie32RGB(0, 0, TRGBA{40, 80, 120, 0});
    b->SetPixels_ie32RGB(1, 0, TRGBA{40, 80, 120, 128});
    b->SetAlphaLocation(iaRGBA);
    view.Update();
    PaintNow();
    const auto m = [](int d, int s) { return uint8_t(d + ((128 * (s - d)) >> 8)); };
    EXPECT_TRUE(Same(Buffer(c.ox, c.oy), bg)) << Show(Buffer(c.ox, c.oy));
    EXPECT_TRUE(Same(Buffer(c.ox + 1, c.oy), (TRGB{m(bg.b, 40), m(bg.g, 80), m(bg.r, 120)})))
        << Show(Buffer(c.ox + 1, c.oy));
  }
}

TEST_F(PaintTest, AZoomTooLargeForCoordinateTablesStillDrawsTheRightPixels) {
  // At 10^8 % a picture pixel is a million screen pixels wide: the zoomed
  // picture is far beyond what the geometry builds tables for.
  SetPatternPicture(100, 100);
  view.SetZoom(1e8);
  // The origin lies 100 screen pixels before picture column 5 and 40 before row 3, so both borders
  // fall inside the view. The asserts that follow make sure it was not limited to something else.
  view.SetViewXY(5 * 1000000 - 100, 3 * 1000000 - 40);
  ASSERT_EQ(view.ViewX(), 5 * 1000000 - 100);
  ASSERT_EQ(view.ViewY(), 3 * 1000000 - 40);
  PaintNow();
  EXPECT_EQ(view.XScr2BmpTable(), nullptr);
  ExpectBuffer([](int32_t x, int32_t y) { return PictureColour(x < 100 ? 4 : 5, y < 40 ? 2 : 3); });
}
