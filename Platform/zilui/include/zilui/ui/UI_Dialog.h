// A dialog window and its modal run. There is no screen here: the window is drawn into a picture, and the
// person in front of it is a driver that the host installs (UI_NodeManager::SetModalDriver).
#pragma once

#include <vector>

#include <zilui/draw/Picture.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_Node.h>

namespace zilui::ui {

class UI_Dialog;

// Responses that end a modal run.
inline constexpr int kResponseCancel = 0;
inline constexpr int kResponseOK = 1;

class UI_ModalDriver {
 public:
  virtual ~UI_ModalDriver() = default;
  // Performs the user's next action on the dialog; false when the user has nothing more to do.
  virtual bool PerformNextAction(UI_Dialog& dialog) = 0;
};

class UI_Dialog : public UI_Node {
 public:
  UI_Dialog() : UI_Node(UI_Kind::kDialog) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kDialog; }

  void SetCanResize(bool canResize) { mCanResize = canResize; }
  bool CanResize() const { return mCanResize; }
  // Margin around the content and the gap between the dialog's rows.
  void SetSpacing(float spacing) { mSpacing = spacing; }
  float GetSpacing() const { return mSpacing; }

  // Sizes and places every node that code has not placed itself; the dialog takes its content's size.
  void Layout();

  // Runs the modal loop on the calling thread: the driver's next action, then the posted UI tasks, then a
  // redraw, until the dialog is ended; with no action left it closes as Escape does. Returns the response.
  int RunModal();
  void EndModal(int response);
  bool IsModalRunning() const { return mRunning; }
  // Escape: the dialog's own close, cancelled.
  void UserEscape() { EndModal(kResponseCancel); }
  // The button Enter presses, or null.
  UI_Button* DefaultButton();

  UI_Node* GetFocus() const { return mFocus; }
  // A change of focus redraws the window whole: the focus marks of both controls change.
  void SetFocus(UI_Node* node) {
    if (node != mFocus) MarkNeedsRedraw();
    mFocus = node;
  }

  // The window as it looks now: frame, title and every visible node, all drawn anew.
  const draw::Picture& Snapshot();
  // The window as it was last drawn.
  const draw::Picture& LastDrawn() const { return mPicture; }
  // Marks the whole window, or a rectangle of the client area, for the next redraw.
  void MarkNeedsRedraw() { mNeedsRedraw = true; }
  void MarkNeedsRedraw(const UI_RectF& rectInClient);
  bool NeedsRedraw() const { return mNeedsRedraw || !mInvalid.empty(); }
  // Draws the whole window anew.
  void RedrawNow();
  // Draws what is marked: the marked rectangles alone (each cleared to the window's background, then every
  // node that may draw there, clipped to it), or the whole window when it is marked whole or has never been
  // drawn at its size. The picture is then the one RedrawNow would draw.
  void RedrawInvalid();
  // Height of the title bar and width of the frame around the client area, in pixels.
  static constexpr int kTitleHeight = 28;
  static constexpr int kFrameWidth = 1;

 protected:
  // Runs once the loop has ended, with the response; may change it.
  virtual void HandlePostClosed(int& response);

 private:
  bool mCanResize = true;
  float mSpacing = 10;
  bool mRunning = false;
  int mResponse = kResponseCancel;
  bool mNeedsRedraw = true;
  std::vector<UI_RectF> mInvalid;  // client rectangles marked since the last redraw
  UI_Node* mFocus = nullptr;
  draw::Picture mPicture;
};

}  // namespace zilui::ui
