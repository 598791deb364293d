#include <zilui/ui/UI_Dialog.h>

#include <cmath>

#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_NodeManager.h>

#include "Theme.h"

namespace zilui::ui {
namespace {

UI_Button* FindDefaultButton(UI_Node& node) {
  if (node.Kind() == UI_Kind::kButton && static_cast<UI_Button&>(node).IsDefault()) {
    return static_cast<UI_Button*>(&node);
  }
  for (const UI_NodePtr& child : node.Children()) {
    if (UI_Button* found = FindDefaultButton(*child)) return found;
  }
  return nullptr;
}

void DrawTree(draw::DrawContext& context, UI_Node& node) {
  if (node.IsHidden()) return;
  const UI_RectF r = node.UI_GetLocalRectF(true);
  context.SaveState();
  context.Translate(r.x, r.y);
  if (node.Kind() != UI_Kind::kDialog) {
    if (node.Kind() == UI_Kind::kSubView) context.Clip(node.UI_GetLocalRectF(false));
    context.MarkNodeOrigin();
    node.UI_Draw(context);
  }
  for (const UI_NodePtr& child : node.Children()) DrawTree(context, *child);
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
      if (mNeedsRedraw) RedrawNow();
    }
  }
  int response = mResponse;
  HandlePostClosed(response);
  if (UI_NodeManager* manager = UI_NodeManager::Get(false)) manager->SetLastModalResponse(response);
  return response;
}

void UI_Dialog::EndModal(int response) {
  if (!mRunning) return;
  mResponse = response;
  mRunning = false;
}

void UI_Dialog::HandlePostClosed(int&) {}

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
  const float baseline = std::floor((kTitleHeight - (draw::DrawContext::Ascender() + draw::DrawContext::Descender())) / 2.0f) +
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
}

}  // namespace zilui::ui
