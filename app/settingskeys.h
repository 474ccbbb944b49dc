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
// The fit of a picture opened from outside: a preset index of the zoom list
// (0 "Auto Fit" ... 7 "100"), or -1 to keep the window's own behaviour.
inline constexpr char kStartFitMode[] = "View/StartFitMode";
// "#rrggbb", or "" for the window's own.
inline constexpr char kBackground[] = "View/Background";
// Smoothing of pictures shown smaller, once the view is still.
inline constexpr char kSmoothing[] = "View/Smoothing";
inline constexpr char kColourManagement[] = "View/ColourManagement";
inline constexpr char kOrientation[] = "View/Orientation";
// Megabytes the look-ahead may keep of decoded neighbours.
inline constexpr char kLookAheadMegabytes[] = "Browse/LookAheadMegabytes";
// "name" (the default), "taken", "modified", "size".
inline constexpr char kSortOrder[] = "Browse/SortOrder";
inline constexpr char kSortReversed[] = "Browse/SortReversed";
inline constexpr char kSubfolders[] = "Browse/IncludeSubfolders";
// Seconds a picture of the slideshow stays.
inline constexpr char kSlideshowSeconds[] = "Slideshow/Seconds";
}  // namespace settingskeys
