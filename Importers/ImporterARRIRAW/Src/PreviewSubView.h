// The settings dialog's preview: a view that draws the dialog's 8-bit preview buffer fitted into itself,
// with black bars where the picture does not reach.
#pragma once

#include <cstdint>

#include <ImporterAPI/VPixRecord.h>
#include <zilui/ui/UI_Geometry.h>
#include <zilui/ui/UI_SubView.h>

#include "PreviewFit.h"

namespace ARRIRAW::Dialog {

class PreviewSubView : public zilui::ui::UI_SubView {
 public:
  // The view's size is the rectangle's, to the nearest pixel, for good.
  explicit PreviewSubView(const zilui::ui::UI_RectF& rect);
  ~PreviewSubView() override;

  // Draws the 8-bit B, G, R, A buffer `frame` (first pixel at `pixels`) from now on, and redraws at once.
  // The view never releases the buffer. A null handle, or one that leads to no record, changes nothing.
  void SetFrame(ImporterAPI::VPixHandle frame, const void* pixels, std::int32_t width, std::int32_t height);
  // Forgets the buffer, whose owner is about to release it: the view draws nothing until the next SetFrame.
  void ClearFrame();

  bool UI_DrawsContent() const override;
  void UI_Draw(zilui::draw::DrawContext& context) override;

  FitRect GetFit() const { return {mFitX, mFitY, mFitWidth, mFitHeight}; }
  std::int32_t GetViewWidth() const { return mViewWidth; }
  std::int32_t GetViewHeight() const { return mViewHeight; }

 private:
  std::int32_t mFitWidth = 0;
  std::int32_t mFitHeight = 0;
  std::int32_t mFitX = 0;
  std::int32_t mFitY = 0;
  ImporterAPI::VPixHandle mFrame = nullptr;
  const void* mPixels = nullptr;
  std::int32_t mFrameWidth = 0;
  std::int32_t mFrameHeight = 0;
  float mFramePixelAspect = 0;
  std::int32_t mViewWidth;
  std::int32_t mViewHeight;
};

}  // namespace ARRIRAW::Dialog
