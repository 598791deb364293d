// A view that draws itself: derive, answer UI_DrawsContent with true and draw in UI_Draw. It is a container,
// so it may hold nodes of its own. The toolkit clips the view and what it holds to the view's rectangle, so
// an invalidation of the view redraws that rectangle alone.
#pragma once

#include <zilui/ui/UI_Node.h>

namespace zilui::ui {

class UI_SubView : public UI_Node {
 public:
  UI_SubView() : UI_Node(UI_Kind::kSubView) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kSubView; }
  bool UI_GetInkRect(UI_RectF& ink) const override {
    ink = UI_GetLocalRectF(false);
    return true;
  }
};

}  // namespace zilui::ui
