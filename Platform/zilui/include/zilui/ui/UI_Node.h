// Counted UI nodes: every control, container and view of the toolkit is one. A node has an identifier, a
// localised name, a parent, children (containers only), visibility, an enabled state and a rectangle in its
// parent's coordinates that the layout gives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include <BXTFoundation/String.h>
#include <zilui/ui/UI_Geometry.h>

namespace zilui::draw {
class DrawContext;
}

namespace zilui::ui {

class UI_Node;
using UI_NodePtr = boost::intrusive_ptr<UI_Node>;

// What a node is; a node is asked for a kind before it is used as one (see UI_NodeCast).
enum class UI_Kind {
  kRow,
  kColumn,
  kDialog,
  kButton,
  kPopup,
  kSlider,
  kHotTextNumber,
  kStaticText,
  kStaticImage,
  kDivider,
  kOkCancelRow,
  kSubView
};
const char* UI_KindName(UI_Kind kind);

enum class UI_Align { kDefault, kStart, kCenter, kEnd, kFill };

// Layout wishes of a node, from its layout script attributes. Unset spacings are negative.
struct UI_LayoutSpec {
  UI_Align horizontal = UI_Align::kDefault;
  UI_Align vertical = UI_Align::kDefault;
  float minWidth = 0;
  float maxWidth = std::numeric_limits<float>::infinity();
  float minHeight = 0;
  float maxHeight = std::numeric_limits<float>::infinity();
  float horizontalSpacing = -1;
  float verticalSpacing = -1;
};

// Flags of UI_UpdateNow.
inline constexpr std::uint32_t kUpdateAll = 0xffffffffu;

class UI_Node {
 public:
  explicit UI_Node(UI_Kind kind);
  virtual ~UI_Node();
  UI_Node(const UI_Node&) = delete;
  UI_Node& operator=(const UI_Node&) = delete;

  UI_Kind Kind() const { return mKind; }
  const std::string& GetIdentifier() const { return mIdentifier; }
  void SetIdentifier(std::string identifier) { mIdentifier = std::move(identifier); }
  // The node's text: a button's caption, a label's text, a dialog's title.
  const BXT::String& GetName() const { return mName; }
  void SetName(BXT::String name);

  // Containers hold counted references to their children; the child keeps a plain pointer to its parent.
  bool IsContainer() const;
  UI_Node* GetParent() const { return mParent; }
  void ChildPushBack(const UI_NodePtr& child);
  const std::vector<UI_NodePtr>& Children() const { return mChildren; }
  // This node or the first descendant (document order) with the identifier, or null.
  UI_NodePtr FindNode(std::string_view identifier);
  UI_Node* Root();

  void UI_Hide(bool hide) { SetHidden(true, hide); }
  void UI_Show(bool show) { SetHidden(false, show); }
  bool IsHidden() const { return mHidden; }
  // Shown and every ancestor shown.
  bool IsVisible() const;
  void UI_SetDisabled(bool disabled);
  // Disabled itself or inside a disabled container.
  bool IsDisabled() const;

  // The node's rectangle: in its parent's coordinates when `inParent`, else at 0, 0.
  UI_RectF UI_GetLocalRectF(bool inParent) const;
  // Places the node; a node placed from code keeps its rectangle through later layouts.
  void UI_SetLocalRectF(const UI_RectF& rect);
  bool IsPlacedByCode() const { return mPlacedByCode; }
  // The rectangle in the coordinates of the root's client area.
  UI_RectF RectInRoot() const;

  // Marks the node for redrawing (the whole node when `rect` is null, else that part of it in its own
  // coordinates) at the next redraw of its window. A node that cannot say where it draws (UI_GetInkRect)
  // has its whole window redrawn.
  void UI_Invalidate(const UI_RectF* rect = nullptr, std::uint32_t flags = 0);
  // Redraws what is marked in the node's window now: the marked rectangles alone, or the whole window.
  void UI_UpdateNow(std::uint32_t flags);
  // Where everything the node draws as it is now lies, in its own coordinates, when the node can say: a
  // redraw of that rectangle alone then redraws the node whole. False (the default) for a node that may
  // draw beyond its own rectangle.
  virtual bool UI_GetInkRect(UI_RectF& ink) const;

  UI_LayoutSpec& LayoutSpec() { return mLayout; }
  const UI_LayoutSpec& LayoutSpec() const { return mLayout; }
  // Size before the layout's limits, from the node's content and the UI font.
  virtual UI_Size NaturalSize() const;
  // Set by the layout.
  void SetLayoutRect(const UI_RectF& rect) { mRect = rect; }

  // Whether the node draws something of its own over what its container drew.
  virtual bool UI_DrawsContent() const;
  // Draws the node (not its children) in its own coordinates: (0, 0) is its top-left corner.
  virtual void UI_Draw(draw::DrawContext& context);

  void AddRef() const { mCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() const;

 protected:
  void SetHidden(bool viaHide, bool value);

 private:
  UI_Kind mKind;
  std::string mIdentifier;
  BXT::String mName;
  UI_Node* mParent = nullptr;
  std::vector<UI_NodePtr> mChildren;
  bool mHidden = false;
  bool mDisabled = false;
  bool mPlacedByCode = false;
  UI_RectF mRect;
  UI_LayoutSpec mLayout;
  mutable std::atomic<int> mCount{0};
};

inline void intrusive_ptr_add_ref(const UI_Node* node) { node->AddRef(); }
inline void intrusive_ptr_release(const UI_Node* node) { node->Release(); }

// The node as the control type T when it is of T's kind, else null.
template <typename T>
boost::intrusive_ptr<T> UI_NodeCast(const UI_NodePtr& node) {
  if (!node || !T::IsKind(node->Kind())) return nullptr;
  return boost::intrusive_ptr<T>(static_cast<T*>(node.get()));
}

}  // namespace zilui::ui
