#pragma once
// The names under which the window keeps its preferences in its settings,
// in one place so that every part of the window reads the same key.
namespace settingskeys {
// "zoom" (the default) or "browse".
inline constexpr char kWheelAction[] = "Wheel/Action";
// True: toward the user zooms out (or goes back).
inline constexpr char kWheelReversed[] = "Wheel/Reversed";
// True: the wheel zooms about the pointer instead of the view's centre.
inline constexpr char kWheelAtPointer[] = "Wheel/ZoomAtPointer";
// The entry of the zoom list a picture from outside opens with, as its text
// ("Auto Fit" by default); choosing an entry in the list stores it too.
inline constexpr char kStartFitMode[] = "StartFitMode";
// "#rrggbb", or "" for the window's own.
inline constexpr char kBackground[] = "View/Background";
// Smoothing of pictures shown smaller, once the view is still.
inline constexpr char kSmoothing[] = "View/Smoothing";
// Pictures converted from their files' colours to the display's (default on).
inline constexpr char kColourManagement[] = "ColorManagement";
// Pictures turned upright by their stored orientation (default on).
inline constexpr char kOrientation[] = "AutoOrientation";
// The share of the physical memory, in percent, that the look-ahead may keep
// of decoded neighbours (25 by default, 0 turns it off).
inline constexpr char kLookAheadPercent[] = "LookAheadMemoryPercent";
// "name" (the default), "taken", "modified", "size".
inline constexpr char kSortOrder[] = "Browse/SortOrder";
inline constexpr char kSortReversed[] = "Browse/SortReversed";
inline constexpr char kSubfolders[] = "Browse/IncludeSubfolders";
// Seconds a picture of the slideshow stays.
inline constexpr char kSlideshowSeconds[] = "Slideshow/Seconds";
// The terms the window asked the first picture of its last start to be
// decoded with: the next start decodes on them before the window exists.
inline constexpr char kStartLoadFitWidth[] = "StartLoad/FitWidth";
inline constexpr char kStartLoadFitHeight[] = "StartLoad/FitHeight";
inline constexpr char kStartLoadScale[] = "StartLoad/ScaleDenominator";
}  // namespace settingskeys
