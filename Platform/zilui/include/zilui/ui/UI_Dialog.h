// A dialog window and its modal run. There is no screen here: the window is drawn into a picture, and the
// person in front of it is a driver that the host installs (UI_NodeManager::SetModalDriver).
#pragma once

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
  void SetFocus(UI_Node* node) { mFocus = node; }

  // The window as it looks now: frame, title and every visible node.
  const draw::Picture& Snapshot();
  void MarkNeedsRedraw() { mNeedsRedraw = true; }
  void RedrawNow();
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
  UI_Node* mFocus = nullptr;
  draw::Picture mPicture;
};

}  // namespace zilui::ui
