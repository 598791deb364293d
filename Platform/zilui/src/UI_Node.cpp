/*
 * Keeps the tree of interface nodes, in which a parent holds its children by counted pointers and
 * each child points back with a plain one. Visibility and disabling are found by walking up the
 * parents, so a change on a container reaches what it holds without being copied down. Visible
 * changes go through UI_Invalidate, which hands the root dialog an area to repaint; the dialog
 * does so later, or at once through UI_UpdateNow.
 */
#include <zilui/ui/UI_Node.h>

#include <algorithm>
#include <stdexcept>

#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_Dialog.h>

namespace zilui::ui {

const char* UI_KindName(UI_Kind kind) {
  switch (kind) {
    case UI_Kind::kRow: return "row";
    case UI_Kind::kColumn: return "column";
    case UI_Kind::kDialog: return "dialog";
    case UI_Kind::kButton: return "button";
    case UI_Kind::kPopup: return "popup";
    case UI_Kind::kSlider: return "slider";
    case UI_Kind::kHotTextNumber: return "hot text number";
    case UI_Kind::kStaticText: return "static text";
    case UI_Kind::kStaticImage: return "static image";
    case UI_Kind::kDivider: return "divider";
    case UI_Kind::kOkCancelRow: return "OK/Cancel row";
    case UI_Kind::kSubView: return "sub-view";
  }
  return "node";
}

UI_Node::UI_Node(UI_Kind kind) : mKind(kind) {}

UI_Node::~UI_Node() {
  // A child that is referenced elsewhere outlives its parent; without this, Root() would follow a
  // dangling pointer.
  for (const UI_NodePtr& child : mChildren) child->mParent = nullptr;
}

void UI_Node::Release() const {
  if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void UI_Node::SetName(BXT::String name) {
  mName = std::move(name);
  UI_Invalidate();
}

bool UI_Node::IsContainer() const {
  switch (mKind) {
    case UI_Kind::kRow:
    case UI_Kind::kColumn:
    case UI_Kind::kDialog:
    case UI_Kind::kOkCancelRow:
    case UI_Kind::kSubView: return true;
    default: return false;
  }
}

void UI_Node::ChildPushBack(const UI_NodePtr& child) {
  if (!child) throw std::invalid_argument("ChildPushBack: no node");
  if (!IsContainer()) throw std::logic_error(std::string("a ") + UI_KindName(mKind) + " holds no children");
  if (child->mParent != nullptr) throw std::logic_error("ChildPushBack: the node has a parent already");
  // Starting at this node also refuses pushing a node into itself. A cycle would make recursive
  // walks such as FindNode endless.
  for (const UI_Node* n = this; n != nullptr; n = n->mParent) {
    if (n == child.get()) throw std::logic_error("ChildPushBack: a node cannot hold its own ancestor");
  }
  mChildren.push_back(child);
  child->mParent = this;
  UI_Invalidate();
}

UI_NodePtr UI_Node::FindNode(std::string_view identifier) {
  if (mIdentifier == identifier) return UI_NodePtr(this);
  for (const UI_NodePtr& child : mChildren) {
    if (UI_NodePtr found = child->FindNode(identifier)) return found;
  }
  return nullptr;
}

UI_Node* UI_Node::Root() {
  UI_Node* n = this;
  while (n->mParent != nullptr) n = n->mParent;
  return n;
}

void UI_Node::SetHidden(bool viaHide, bool value) {
  // The flag tells which way `value` is meant: (true, true) and (false, false) hide the node, the
  // other two pairs show it.
  const bool hidden = viaHide ? value : !value;
  if (hidden == mHidden) return;
  mHidden = hidden;
  UI_Invalidate();
}

bool UI_Node::IsVisible() const {
  for (const UI_Node* n = this; n != nullptr; n = n->mParent) {
    if (n->mHidden) return false;
  }
  return true;
}

void UI_Node::UI_SetDisabled(bool disabled) {
  mDisabled = disabled;
  UI_Invalidate();
}

bool UI_Node::IsDisabled() const {
  for (const UI_Node* n = this; n != nullptr; n = n->mParent) {
    if (n->mDisabled) return true;
  }
  return false;
}

UI_RectF UI_Node::UI_GetLocalRectF(bool inParent) const {
  if (inParent) return mRect;
  return {0, 0, mRect.width, mRect.height};
}

void UI_Node::UI_SetLocalRectF(const UI_RectF& rect) {
  mRect = rect;
  // From now on the layout passes over this node: it neither moves it nor keeps room for it among
  // its siblings.
  mPlacedByCode = true;
  UI_Invalidate();
}

UI_RectF UI_Node::RectInRoot() const {
  UI_RectF rect = mRect;
  // Stops before the root, whose own position is no part of its client coordinates: x = 5 in a row
  // at x = 10 of the dialog gives 15.
  for (const UI_Node* n = mParent; n != nullptr && n->mParent != nullptr; n = n->mParent) {
    rect.x += n->mRect.x;
    rect.y += n->mRect.y;
  }
  return rect;
}

void UI_Node::UI_Invalidate(const UI_RectF* rect, std::uint32_t) {
  UI_Node* root = Root();
  if (root->Kind() != UI_Kind::kDialog) return;
  auto* dialog = static_cast<UI_Dialog*>(root);
  UI_RectF ink;
  // A node that cannot tell its ink has the whole dialog redrawn.
  if (root == this || !UI_GetInkRect(ink)) {
    dialog->MarkNeedsRedraw();
    return;
  }
  if (rect != nullptr) {
    // `rect` is in the node's own coordinates and can only narrow the ink: ink from -2 to 102 with
    // a rect from 50 to 200 leaves 50 to 102.
    const float left = std::max(ink.x, rect->x), top = std::max(ink.y, rect->y);
    const float right = std::min(ink.Right(), rect->Right()), bottom = std::min(ink.Bottom(), rect->Bottom());
    if (right <= left || bottom <= top) return;
    ink = {left, top, right - left, bottom - top};
  }
  const UI_RectF at = RectInRoot();
  dialog->MarkNeedsRedraw({at.x + ink.x, at.y + ink.y, ink.width, ink.height});
}

void UI_Node::UI_UpdateNow(std::uint32_t) {
  UI_Node* root = Root();
  if (root->Kind() == UI_Kind::kDialog) static_cast<UI_Dialog*>(root)->RedrawInvalid();
}

bool UI_Node::UI_GetInkRect(UI_RectF&) const { return false; }

UI_Size UI_Node::NaturalSize() const { return {}; }

bool UI_Node::UI_DrawsContent() const { return false; }

void UI_Node::UI_Draw(draw::DrawContext&) {}

}  // namespace zilui::ui
