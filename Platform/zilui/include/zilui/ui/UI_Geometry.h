// Rectangles and sizes of the toolkit, in pixels, with y growing downwards.
#pragma once

namespace zilui::ui {

struct UI_RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float Right() const { return x + width; }
  float Bottom() const { return y + height; }
  float CentreY() const { return y + height / 2; }
};

struct UI_Size {
  float width = 0;
  float height = 0;
};

}  // namespace zilui::ui
