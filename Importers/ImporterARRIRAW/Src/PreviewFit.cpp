#include "PreviewFit.h"

namespace ARRIRAW::Dialog {

FitRect FitIntoView(std::int32_t width, std::int32_t height, float pixelAspect, std::int32_t viewWidth,
                    std::int32_t viewHeight) {
  // Nothing to show, or nowhere to show it: an empty rectangle draws nothing.
  if (width <= 0 || height <= 0 || viewWidth <= 0 || viewHeight <= 0) return FitRect{};
  // A host that cannot say its pixel aspect (0) is read as square pixels.
  if (!(pixelAspect > 0.0f)) pixelAspect = 1.0f;
  const float displayedWidth = static_cast<float>(width) * pixelAspect;
  const float frameHeight = static_cast<float>(height);
  const float fViewWidth = static_cast<float>(viewWidth);
  const float fViewHeight = static_cast<float>(viewHeight);
  const float imageAspect = displayedWidth / frameHeight;
  const float viewAspect = fViewWidth / fViewHeight;
  FitRect fit{0, 0, viewWidth, viewHeight};
  if (imageAspect > viewAspect) {
    fit.height =
        static_cast<std::int32_t>(frameHeight * fViewWidth / (displayedWidth * fViewHeight) * fViewHeight + 0.5f);
    fit.y = (viewHeight - fit.height) / 2;
  } else if (viewAspect > imageAspect) {
    fit.width =
        static_cast<std::int32_t>(displayedWidth * fViewHeight / (frameHeight * fViewWidth) * fViewWidth + 0.5f);
    fit.x = (viewWidth - fit.width) / 2;
  }
  return fit;
}

}  // namespace ARRIRAW::Dialog
