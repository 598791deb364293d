/*
 * Shows a frame buffer that belongs to someone else, so the view keeps just its handle, its pixel
 * address and the rectangle it is drawn in. SetFrame works out that rectangle and asks for a
 * redraw; UI_Draw uses the stored values and computes no fit itself. ClearFrame has to run before
 * the owner releases the buffer, because UI_Draw follows the stored handle.
 */
#include "PreviewSubView.h"

#include <zilui/draw/DrawContext.h>

#include "host/HostServices.h"

namespace ARRIRAW::Dialog {
namespace {

const zilui::draw::Color kBars{0, 0, 0, 1};

// The view's point (x, y) lands on (x, height − y): the frame buffer's first row is the picture's bottom
// row. Set as one matrix: a translation and a scale would give this mapping on a canvas of one
// composition order only.
void FlipWithinView(zilui::draw::DrawContext& context, float viewHeight) {
  context.SetTransform({1, -1, 0, viewHeight});
}

}  // namespace

PreviewSubView::PreviewSubView(const zilui::ui::UI_RectF& rect)
    : mViewWidth(static_cast<std::int32_t>(rect.width + 0.5f)),
      mViewHeight(static_cast<std::int32_t>(rect.height + 0.5f)) {}

PreviewSubView::~PreviewSubView() = default;

void PreviewSubView::SetFrame(ImporterAPI::VPixHandle frame, const void* pixels, std::int32_t width,
                              std::int32_t height) {
  if (frame == nullptr || *frame == nullptr) return;
  mFrame = frame;
  mPixels = pixels;
  // Stays 0 when the suite is absent, the call fails or the denominator is 0; FitIntoView then
  // assumes square pixels.
  float pixelAspect = 0;
  std::int32_t numerator = 0, denominator = 0;
  if (const ImporterAPI::VPixSuite1* vpix = host::HostServices::VPixSuite();
      vpix != nullptr && vpix->GetPixelAspectRatio(frame, &numerator, &denominator) == 0 && denominator != 0) {
    pixelAspect = static_cast<float>(numerator) / static_cast<float>(denominator);
  }
  // The view's size is fixed, so the fit depends on these three values alone. For example, 1920 ×
  // 1080 square pixels in a 400 × 300 view give a height of 225 and y = (300 − 225) / 2 = 37.
  if (width != mFrameWidth || height != mFrameHeight || pixelAspect != mFramePixelAspect) {
    mFrameWidth = width;
    mFrameHeight = height;
    mFramePixelAspect = pixelAspect;
    const FitRect fit = FitIntoView(width, height, pixelAspect, mViewWidth, mViewHeight);
    mFitX = fit.x;
    mFitY = fit.y;
    mFitWidth = fit.width;
    mFitHeight = fit.height;
  }
  UI_Invalidate(nullptr, 0);
  UI_UpdateNow(zilui::ui::kUpdateAll);
}

void PreviewSubView::ClearFrame() {
  mFrame = nullptr;
  mPixels = nullptr;
  UI_Invalidate(nullptr, 0);
}

bool PreviewSubView::UI_DrawsContent() const { return true; }

void PreviewSubView::UI_Draw(zilui::draw::DrawContext& context) {
  if (mFrame == nullptr || *mFrame == nullptr) return;
  context.SaveState();
  // Fills the whole view before the picture goes on top, and is skipped when the picture covers
  // everything.
  if (mFitWidth != mViewWidth || mFitHeight != mViewHeight) context.FillRect(UI_GetLocalRectF(false), kBars);
  FlipWithinView(context, static_cast<float>(mViewHeight));
  const zilui::draw::Image image =
      context.MakeImage(mFrameWidth, mFrameHeight, (*mFrame)->rowBytes, zilui::draw::kLayoutBGRA8, mPixels);
  context.DrawImage(image,
                    {static_cast<float>(mFitX), static_cast<float>(mFitY), static_cast<float>(mFitWidth),
                     static_cast<float>(mFitHeight)},
                    1.0f);
  context.RestoreState();
}

}  // namespace ARRIRAW::Dialog
