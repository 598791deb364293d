#include "PreviewFit.h"

namespace ARRIRAW::Dialog {

FitRect FitIntoView(std::int32_t width, std::int32_t height, float pixelAspect, std::int32_t viewWidth,
                    std::int32_t viewHeight) {
  const float displayedWidth = static_cast<float>(width) * pixelAspect;
  const float frameHeight = static_cast<float>(height);
  const float fViewWidth = static_cast<float>(viewWidth);
  const float fViewHeight = static_cast<float>(viewHeight);
  const float imageAspect = displayedWidth / frameHeight;
  const float viewAspect = fViewWidth / fViewHeight;
  FitRect fit{0, 0, viewWidth, viewHeight};
  if (imageAspect > viewAspect) {
    fit.height = static_cast<std::int32_t>(frameHeight * fViewWidth / (displayedWidth * fViewHeight) * fViewHeight +
                                           0.5f);
    fit.y = (viewHeight - fit.height) / 2;
  } else if (viewAspect > imageAspect) {
    fit.width = static_cast<std::int32_t>(displayedWidth * fViewHeight / (frameHeight * fViewWidth) * fViewWidth +
                                          0.5f);
    fit.x = (viewWidth - fit.width) / 2;
  }
  return fit;
}

}  // namespace ARRIRAW::Dialog
