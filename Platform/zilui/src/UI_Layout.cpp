// Rows place their children side by side, columns one below the other, each with its spacing; a child's
// alignment places it across the line (and, for align_right in a row, packs it at the row's end). Sizes
// come from the content and the UI font, limited by the node's minimum and maximum.
#include <algorithm>
#include <cmath>

#include <zilui/ui/UI_Dialog.h>

#include "Theme.h"

namespace zilui::ui {
namespace {

bool IsRowLike(const UI_Node& node) { return node.Kind() == UI_Kind::kRow || node.Kind() == UI_Kind::kOkCancelRow; }

bool InFlow(const UI_Node& node) { return !node.IsPlacedByCode(); }

float Gap(const UI_Node& node, bool alongRow) {
  if (node.Kind() == UI_Kind::kDialog) return static_cast<const UI_Dialog&>(node).GetSpacing();
  const float gap = alongRow ? node.LayoutSpec().horizontalSpacing : node.LayoutSpec().verticalSpacing;
  return gap >= 0 ? gap : theme::kDefaultSpacing;
}

float Margin(const UI_Node& node) {
  return node.Kind() == UI_Kind::kDialog ? static_cast<const UI_Dialog&>(node).GetSpacing() : 0;
}

UI_Size Limit(const UI_Node& node, UI_Size size) {
  const UI_LayoutSpec& s = node.LayoutSpec();
  size.width = std::min(std::max(size.width, s.minWidth), std::max(s.maxWidth, s.minWidth));
  size.height = std::min(std::max(size.height, s.minHeight), std::max(s.maxHeight, s.minHeight));
  return size;
}

UI_Size Measure(const UI_Node& node) {
  if (!node.IsContainer() || node.Kind() == UI_Kind::kSubView) return Limit(node, node.NaturalSize());
  // Hidden nodes keep their place: code that hides a node may put another in its rectangle.
  const bool row = IsRowLike(node);
  const float gap = Gap(node, row);
  UI_Size total;
  int count = 0;
  for (const UI_NodePtr& child : node.Children()) {
    if (!InFlow(*child)) continue;
    const UI_Size s = Measure(*child);
    if (row) {
      total.width += s.width;
      total.height = std::max(total.height, s.height);
    } else {
      total.height += s.height;
      total.width = std::max(total.width, s.width);
    }
    ++count;
  }
  if (count > 1) (row ? total.width : total.height) += gap * static_cast<float>(count - 1);
  total.width += 2 * Margin(node);
  total.height += 2 * Margin(node);
  return Limit(node, total);
}

// Position and extent of a child across the line, in a line of `available` pixels.
void Across(UI_Align align, UI_Align fallback, float natural, float maximum, float available, float& offset,
            float& extent) {
  if (align == UI_Align::kDefault) align = fallback;
  extent = align == UI_Align::kFill ? std::min(available, std::max(maximum, natural)) : std::min(natural, available);
  switch (align) {
    case UI_Align::kCenter: offset = std::floor((available - extent) / 2); break;
    case UI_Align::kEnd: offset = available - extent; break;
    default: offset = 0; break;
  }
}

void Arrange(UI_Node& node, const UI_RectF& rect) {
  if (InFlow(node)) node.SetLayoutRect(rect);
  if (!node.IsContainer() || node.Kind() == UI_Kind::kSubView) return;
  const bool row = IsRowLike(node);
  const float gap = Gap(node, row);
  const float margin = Margin(node);
  const float innerW = rect.width - 2 * margin, innerH = rect.height - 2 * margin;

  std::vector<UI_Node*> flow;
  std::vector<UI_Size> sizes;
  float used = 0;
  int fills = 0;
  for (const UI_NodePtr& child : node.Children()) {
    if (!InFlow(*child)) continue;
    flow.push_back(child.get());
    sizes.push_back(Measure(*child));
    used += row ? sizes.back().width : sizes.back().height;
    const UI_Align along = row ? child->LayoutSpec().horizontal : child->LayoutSpec().vertical;
    if (along == UI_Align::kFill) ++fills;
  }
  if (flow.empty()) return;
  used += gap * static_cast<float>(flow.size() - 1);
  const float extra = std::max((row ? innerW : innerH) - used, 0.0f);
  const float share = fills > 0 ? std::floor(extra / static_cast<float>(fills)) : 0;

  // Children that align to the line's end are packed there, in their order; the others from the start.
  float start = margin;
  float end = margin + (row ? innerW : innerH);
  std::vector<float> along(flow.size()), length(flow.size());
  std::size_t firstEnd = flow.size();
  for (std::size_t i = 0; i < flow.size(); ++i) {
    const UI_Align a = row ? flow[i]->LayoutSpec().horizontal : flow[i]->LayoutSpec().vertical;
    if (row && a == UI_Align::kEnd && firstEnd == flow.size()) firstEnd = i;
    length[i] = (row ? sizes[i].width : sizes[i].height) + (a == UI_Align::kFill ? share : 0);
  }
  for (std::size_t i = 0; i < firstEnd; ++i) {
    along[i] = start;
    start += length[i] + gap;
  }
  for (std::size_t i = flow.size(); i-- > firstEnd;) {
    end -= length[i];
    along[i] = end;
    end -= gap;
  }
  for (std::size_t i = 0; i < flow.size(); ++i) {
    const UI_LayoutSpec& s = flow[i]->LayoutSpec();
    float offset = 0, extent = 0;
    if (row) {
      Across(s.vertical, UI_Align::kCenter, sizes[i].height, s.maxHeight, innerH, offset, extent);
      Arrange(*flow[i], {along[i], margin + offset, length[i], extent});
    } else {
      Across(s.horizontal, node.Kind() == UI_Kind::kDialog ? UI_Align::kStart : UI_Align::kStart, sizes[i].width,
             s.maxWidth, innerW, offset, extent);
      Arrange(*flow[i], {margin + offset, along[i], extent, length[i]});
    }
  }
}

}  // namespace

void UI_Dialog::Layout() {
  const UI_Size size = Measure(*this);
  Arrange(*this, {0, 0, size.width, size.height});
  MarkNeedsRedraw();
}

}  // namespace zilui::ui
