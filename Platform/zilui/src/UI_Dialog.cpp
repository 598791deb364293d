#include <zilui/ui/UI_Dialog.h>

#include <cmath>

#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_NodeManager.h>

#include "Theme.h"

namespace zilui::ui {
namespace {

// Searches depth first and returns the first default button, hidden or not.
UI_Button* FindDefaultButton(UI_Node& node) {
  if (node.Kind() == UI_Kind::kButton && static_cast<UI_Button&>(node).IsDefault()) {
    return static_cast<UI_Button*>(&node);
  }
  for (const UI_NodePtr& child : node.Children()) {
    if (UI_Button* found = FindDefaultButton(*child)) return found;
  }
  return nullptr;
}

bool Overlap(const UI_RectF& a, const UI_RectF& b) {
  return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

// Draws the node and what it holds. With `region` (client coordinates; the node's origin at `originX`,
// `originY` of them), a node whose ink lies wholly outside it is left out, with all it holds when it is a
// sub-view (which clips what it holds to itself).
void DrawTree(draw::DrawContext& context, UI_Node& node, const UI_RectF* region = nullptr, float originX = 0,
              float originY = 0) {
  if (node.IsHidden()) return;
  const UI_RectF r = node.UI_GetLocalRectF(true);
  originX += r.x;
  originY += r.y;
  bool drawn = true;
  if (UI_RectF ink; region != nullptr && node.UI_GetInkRect(ink)) {
    drawn = Overlap({originX + ink.x, originY + ink.y, ink.width, ink.height}, *region);
    if (!drawn && node.Kind() == UI_Kind::kSubView) return;
  }
  context.SaveState();
  context.Translate(r.x, r.y);
  if (node.Kind() != UI_Kind::kDialog) {
    if (node.Kind() == UI_Kind::kSubView) context.Clip(node.UI_GetLocalRectF(false));
    context.MarkNodeOrigin();
    if (drawn) node.UI_Draw(context);
  }
  for (const UI_NodePtr& child : node.Children()) DrawTree(context, *child, region, originX, originY);
  context.RestoreState();
}

// Ends the run on every way out of the loop, an exception from a handler included.
struct RunningFlag {
  bool& flag;
  ~RunningFlag() { flag = false; }
};

}  // namespace

UI_Button* UI_Dialog::DefaultButton() { return FindDefaultButton(*this); }

int UI_Dialog::RunModal() {
  mRunning = true;
  mResponse = kResponseCancel;
  {
    RunningFlag running{mRunning};
    Layout();
    RedrawNow();
    UI_NodeManager* manager = UI_NodeManager::Get(false);
    while (mRunning) {
      UI_ModalDriver* driver = manager != nullptr ? manager->GetModalDriver() : nullptr;
      const bool acted = driver != nullptr && driver->PerformNextAction(*this);
      if (manager != nullptr) manager->RunPostedTasks();
      if (!mRunning) break;
      if (!acted) {
        UserEscape();
        break;
      }
      if (NeedsRedraw()) RedrawInvalid();
    }
  }
  int response = mResponse;
  HandlePostClosed(response);
  if (UI_NodeManager* manager = UI_NodeManager::Get(false)) manager->SetLastModalResponse(response);
  return response;
}

void UI_Dialog::EndModal(int response) {
  // The first call wins: later ones, and calls outside a run, change nothing.
  if (!mRunning) return;
  mResponse = response;
  mRunning = false;
}

void UI_Dialog::HandlePostClosed(int&) {}

// The reference is to the dialog's own picture, which the next redraw replaces.
const draw::Picture& UI_Dialog::Snapshot() {
  RedrawNow();
  return mPicture;
}

void UI_Dialog::RedrawNow() {
  const UI_RectF client = UI_GetLocalRectF(false);
  const int width = static_cast<int>(std::ceil(client.width)) + 2 * kFrameWidth;
  const int height = static_cast<int>(std::ceil(client.height)) + kTitleHeight + 2 * kFrameWidth;
  mPicture = draw::Picture(width, height, theme::kWindow);
  draw::DrawContext context(mPicture);
  // The window: frame, title bar with the dialog's name and its close box.
  context.FrameRect({0, 0, static_cast<float>(width), static_cast<float>(height)}, theme::kFrame);
  context.FillRect({1, 1, static_cast<float>(width - 2), kTitleHeight - 1.0f}, theme::kTitleBar);
  context.FillRect({1, kTitleHeight - 1.0f, static_cast<float>(width - 2), 1}, theme::Rgb(218, 218, 218));
  const float baseline =
      std::floor((kTitleHeight - (draw::DrawContext::Ascender() + draw::DrawContext::Descender())) / 2.0f) +
      draw::DrawContext::Ascender();
  context.DrawText(10, baseline, GetName(), theme::kText);
  const float cx = static_cast<float>(width) - 23, cy = kTitleHeight / 2.0f;
  for (int i = -4; i <= 4; ++i) {
    context.FillRect({cx + i, cy + i, 1, 1}, theme::kText);
    context.FillRect({cx + i, cy - i, 1, 1}, theme::kText);
  }
  context.SaveState();
  context.Translate(kFrameWidth, kTitleHeight + kFrameWidth - 1.0f);
  context.Clip(client);
  for (const UI_NodePtr& child : Children()) DrawTree(context, *child);
  context.RestoreState();
  mNeedsRedraw = false;
  mInvalid.clear();
}

void UI_Dialog::MarkNeedsRedraw(const UI_RectF& rectInClient) {
  if (mNeedsRedraw || rectInClient.width <= 0 || rectInClient.height <= 0) return;
  // Out to whole pixels and one more, so that the rounding of what is drawn near an edge stays inside.
  const float left = std::floor(rectInClient.x) - 1, top = std::floor(rectInClient.y) - 1;
  const UI_RectF region{left, top, std::ceil(rectInClient.Right()) + 1 - left,
                        std::ceil(rectInClient.Bottom()) + 1 - top};
  // A handful of rectangles is all an update marks; beyond that the window is drawn whole.
  constexpr std::size_t kMostRectangles = 16;
  if (mInvalid.size() >= kMostRectangles) {
    mNeedsRedraw = true;
    mInvalid.clear();
    return;
  }
  const auto contains = [](const UI_RectF& outer, const UI_RectF& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.Right() <= outer.Right() &&
           inner.Bottom() <= outer.Bottom();
  };
  // A rectangle marked twice (a view cleared, then given its next picture) is drawn once.
  for (const UI_RectF& marked : mInvalid) {
    if (contains(marked, region)) return;
  }
  std::erase_if(mInvalid, [&](const UI_RectF& marked) { return contains(region, marked); });
  mInvalid.push_back(region);
}

void UI_Dialog::RedrawInvalid() {
  const UI_RectF client = UI_GetLocalRectF(false);
  const int width = static_cast<int>(std::ceil(client.width)) + 2 * kFrameWidth;
  const int height = static_cast<int>(std::ceil(client.height)) + kTitleHeight + 2 * kFrameWidth;
  if (mNeedsRedraw || mPicture.Width() != width || mPicture.Height() != height) {
    RedrawNow();
    return;
  }
  std::vector<UI_RectF> invalid;
  invalid.swap(mInvalid);
  draw::DrawContext context(mPicture);
  context.Translate(kFrameWidth, kTitleHeight + kFrameWidth - 1.0f);
  context.Clip(client);
  for (const UI_RectF& region : invalid) {
    context.SaveState();
    context.Clip(region);  // within the client area's clip
    context.FillRect(region, theme::kWindow);
    for (const UI_NodePtr& child : Children()) DrawTree(context, *child, &region);
    context.RestoreState();
  }
}

}  // namespace zilui::ui
