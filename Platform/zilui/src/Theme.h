// The look of the toolkit's controls: a light desktop theme.
#pragma once

#include <zilui/draw/Picture.h>

namespace zilui::theme {

// Channels run from 0 to 255 and the colour is opaque. Picture rounds back to the same bytes, so
// 225 here is 225 in the pixel.
constexpr draw::Color Rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

inline constexpr draw::Color kWindow = Rgb(240, 240, 240);
inline constexpr draw::Color kTitleBar = Rgb(255, 255, 255);
inline constexpr draw::Color kFrame = Rgb(112, 112, 112);
inline constexpr draw::Color kText = Rgb(0, 0, 0);
inline constexpr draw::Color kDisabledText = Rgb(160, 160, 160);
inline constexpr draw::Color kFace = Rgb(225, 225, 225);
inline constexpr draw::Color kFaceBorder = Rgb(173, 173, 173);
inline constexpr draw::Color kAccent = Rgb(0, 120, 215);
inline constexpr draw::Color kTrack = Rgb(231, 234, 234);
inline constexpr draw::Color kTrackBorder = Rgb(214, 214, 214);
inline constexpr draw::Color kHotText = Rgb(0, 102, 204);
// UI_Divider draws this line beside one in kHighlight, which makes it look engraved.
inline constexpr draw::Color kShadow = Rgb(160, 160, 160);
inline constexpr draw::Color kHighlight = Rgb(255, 255, 255);
inline constexpr draw::Color kFocus = Rgb(0, 0, 0);

// Height of one line of controls: popups, number fields, labels, buttons.
inline constexpr float kControlHeight = 22;
// A floor for the natural width: longer names still widen the button.
inline constexpr float kButtonMinWidth = 80;
inline constexpr float kPopupMinWidth = 90;
// Used by the layout where a node's own spacing is negative; a spacing of zero really means no
// gap.
inline constexpr float kDefaultSpacing = 10;

}  // namespace zilui::theme
