/*
 * Sizes and draws the dialog controls and turns user actions into value changes. An action such as
 * UserClick or UserSelect is refused when the control is not usable; otherwise it takes the focus,
 * stores any new value and then runs the handlers through NotifyUserChange. Setters called from
 * code, such as SetValue and SetSelection, store and invalidate without running handlers. Drawing
 * uses the control's own coordinates, with the origin at its top left, and must stay within the
 * area UI_GetInkRect reports where a control overrides it, because a change repaints only that
 * area.
 */
#include <zilui/ui/UI_Controls.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zilcore/config/Localizer.h>
#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_Dialog.h>

#include "Theme.h"

namespace zilui::ui {
namespace {

using draw::DrawContext;

// Widens byte by byte without decoding UTF-8, which is enough for the formatted numbers its
// callers here pass.
BXT::String Widen(const std::string& text) { return BXT::String(text.begin(), text.end()); }

float TextWidth(std::u16string_view text) { return static_cast<float>(DrawContext::TextWidth(text)); }

// The baseline that centres a line of text vertically in a box of `height`.
float CentredBaseline(float height) {
  const float ink = static_cast<float>(DrawContext::Ascender() + DrawContext::Descender());
  return std::floor((height - ink) / 2) + DrawContext::Ascender();
}

bool HasFocus(const UI_Node& node) {
  // The const_cast is there because Root() is not const; nothing is changed through it. The kind
  // must be tested before the cast to UI_Dialog, since a control outside a dialog has itself or a
  // plain container as its root.
  const UI_Node* root = const_cast<UI_Node&>(node).Root();
  return root->Kind() == UI_Kind::kDialog && static_cast<const UI_Dialog*>(root)->GetFocus() == &node;
}

// A dotted focus rectangle inside the control's edge.
void DrawFocus(DrawContext& context, const UI_RectF& rect) {
  for (float x = rect.x; x < rect.Right(); x += 2) {
    context.FillRect({x, rect.y, 1, 1}, theme::kFocus);
    context.FillRect({x, rect.Bottom() - 1, 1, 1}, theme::kFocus);
  }
  for (float y = rect.y; y < rect.Bottom(); y += 2) {
    context.FillRect({rect.x, y, 1, 1}, theme::kFocus);
    context.FillRect({rect.Right() - 1, y, 1, 1}, theme::kFocus);
  }
}

std::string FormatFixed(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(places, 0, 12), value);
  // "-0" is not what a person expects to read.
  std::string s = text;
  // At two places -0.001 prints as "-0.00", which has no other digit than 0, so the sign goes;
  // "-0.01" keeps it.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
  return s;
}

}  // namespace

bool UI_Control::IsKind(UI_Kind kind) {
  switch (kind) {
    case UI_Kind::kButton:
    case UI_Kind::kPopup:
    case UI_Kind::kSlider:
    case UI_Kind::kHotTextNumber: return true;
    default: return false;
  }
}

// A drag of four steps runs the interactive handlers four times and the changed handlers once, at
// the last step, when `complete` is true.
void UI_Control::NotifyUserChange(bool complete) {
  UI_Invalidate();
  // Copies: a handler may hook more handlers, or end the dialog that owns this control.
  UI_NodePtr keep(this);
  const UI_ControlMessage message{this};
  const auto interactive = mOnInteractive;
  for (const UI_NotifyFnx& handler : interactive) {
    if (handler) handler(message);
  }
  if (!complete) return;
  // Copied only now, so a changed handler hooked by an interactive one above still runs in this
  // pass. `keep` makes this read valid even if such a handler dropped the last other reference to
  // the control.
  const auto changed = mOnChanged;
  for (const UI_NotifyFnx& handler : changed) {
    if (handler) handler(message);
  }
}

void UI_Control::TakeFocus() {
  UI_Node* root = Root();
  if (root->Kind() == UI_Kind::kDialog) static_cast<UI_Dialog*>(root)->SetFocus(this);
}

// Buttons.

bool UI_Button::UserClick() {
  if (!IsUsable()) return false;
  TakeFocus();
  NotifyUserChange(true);
  return true;
}

UI_Size UI_Button::NaturalSize() const {
  return {std::max(TextWidth(GetName()) + 24, theme::kButtonMinWidth), theme::kControlHeight + 2};
}

void UI_Button::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  const bool disabled = IsDisabled();
  context.FillRect(r, theme::kFace);
  context.FrameRect(r, mDefault && !disabled ? theme::kAccent : theme::kFaceBorder);
  if (mDefault && !disabled) context.FrameRect({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, theme::kAccent);
  const float w = TextWidth(GetName());
  context.DrawText(std::floor((r.width - w) / 2), CentredBaseline(r.height), GetName(),
                   disabled ? theme::kDisabledText : theme::kText);
  if (HasFocus(*this)) DrawFocus(context, {r.x + 3, r.y + 3, r.width - 6, r.height - 6});
}

// Popups.

void UI_Popup::DisableItem(int index, bool disabled) {
  if (index < 0 || index >= ItemCount()) return;
  mItems[static_cast<std::size_t>(index)].disabled = disabled;
  UI_Invalidate();
}

bool UI_Popup::IsItemDisabled(int index) const {
  // An index out of range, -1 included, counts as not disabled, so a caller that needs a real item
  // checks the range itself, as UserSelect does.
  return index >= 0 && index < ItemCount() && mItems[static_cast<std::size_t>(index)].disabled;
}

int UI_Popup::FindItem(std::u16string_view text) const {
  // The first exact match wins among duplicates. The -1 for no match is also what SetSelection
  // takes for no selection, so passing it on clears the popup.
  for (int i = 0; i < ItemCount(); ++i) {
    if (mItems[static_cast<std::size_t>(i)].text == text) return i;
  }
  return -1;
}

void UI_Popup::SetSelection(int index) {
  // Unlike UserSelect, this accepts a disabled item, which UI_Draw then shows greyed.
  if (index < -1 || index >= ItemCount()) return;
  mSelection = index;
  UI_Invalidate();
}

bool UI_Popup::UserSelect(int index) {
  if (!IsUsable() || index < 0 || index >= ItemCount() || IsItemDisabled(index)) return false;
  TakeFocus();
  mSelection = index;
  NotifyUserChange(true);
  return true;
}

UI_Size UI_Popup::NaturalSize() const {
  float widest = 0;
  for (const Item& item : mItems) widest = std::max(widest, TextWidth(item.text));
  // UI_Draw starts the text at 6 and the arrow at width - 18. With width = widest + 30 the longest
  // item ends at width - 24, which leaves 6 pixels before the arrow.
  return {std::max(widest + 8 + 22, theme::kPopupMinWidth), theme::kControlHeight};
}

void UI_Popup::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  const bool disabled = IsDisabled();
  context.FillRect(r, theme::kFace);
  context.FrameRect(r, theme::kFaceBorder);
  if (mSelection >= 0) {
    // A selected item that a person could not choose is shown greyed, as in the open menu.
    const bool greyed = disabled || IsItemDisabled(mSelection);
    context.DrawText(6, CentredBaseline(r.height), ItemText(mSelection), greyed ? theme::kDisabledText : theme::kText);
  }
  const float ax = r.width - 14, ay = std::floor(r.height / 2) - 2;
  context.FillTriangle(ax - 4, ay, ax + 4, ay, ax, ay + 5, disabled ? theme::kDisabledText : theme::kText);
  if (HasFocus(*this)) DrawFocus(context, {r.x + 2, r.y + 2, r.width - 22, r.height - 4});
}

// Ranged values.

double UI_RangedControl::Conform(double value) const {
  // NaN is the sign for a refused value; SetValue and UserType test for it and keep the old one.
  if (!std::isfinite(value)) return std::nan("");
  return std::clamp(value, mMin, std::max(mMin, mMax));
}

void UI_RangedControl::SetValue(double value) {
  const double conformed = Conform(value);
  if (std::isnan(conformed)) return;
  mValue = conformed;
  UI_Invalidate();
}

// The minimum wins when the bounds cross. From 0..10, SetMaxValue(-10) gives 0..0, and
// SetMinValue(-20) after it leaves -20..0 instead of -20..-10. To move both bounds, use
// SetValueRange or set the minimum first.
void UI_RangedControl::SetMinValue(double value) { SetValueRange(value, mMax); }

void UI_RangedControl::SetMaxValue(double value) { SetValueRange(mMin, value); }

void UI_RangedControl::SetValueRange(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
  mMin = minimum;
  mMax = std::max(minimum, maximum);
  mValue = std::clamp(mValue, mMin, mMax);
  UI_Invalidate();
}

// Sliders.

void UI_Slider::SetSnapToIntegralValues(bool snap) {
  mSnap = snap;
  if (snap) mValue = Conform(mValue);
}

double UI_Slider::Conform(double value) const {
  double conformed = UI_RangedControl::Conform(value);
  // The bounds are rounded inwards so that rounding cannot leave the range: in 0.5..3.5 the value
  // 3.5 rounds to 4 and is brought back to 3.
  if (mSnap && !std::isnan(conformed)) conformed = std::clamp(std::round(conformed), std::ceil(mMin), std::floor(mMax));
  return conformed;
}

bool UI_Slider::UserDrag(double from, double to, int steps) {
  if (!IsUsable() || !std::isfinite(from) || !std::isfinite(to) || steps < 1) return false;
  TakeFocus();
  for (int i = 1; i <= steps; ++i) {
    // `from` itself is not reported: 0 to 10 in four steps visits 2.5, 5, 7.5 and 10, which
    // snapping turns into 3, 5, 8 and 10. A single step takes `to` directly, free of the rounding
    // in the sum.
    const double position = steps == 1 ? to : from + (to - from) * i / steps;
    const double conformed = Conform(position);
    mValue = conformed;
    NotifyUserChange(i == steps);
  }
  return true;
}

UI_Size UI_Slider::NaturalSize() const { return mVertical ? UI_Size{15, 100} : UI_Size{100, 15}; }

void UI_Slider::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  const bool disabled = IsDisabled();
  constexpr float kThumb = 8;
  const float span = std::max(r.width - kThumb, 1.0f);
  const double range = mMax - mMin;
  // An empty range puts the thumb at the left end. At width 100 the span is 92, so 25 in 0..100
  // gives thumbX = 23: the thumb covers 23 to 31 and the accent on the track runs from 4 to 27,
  // the thumb's middle.
  const float fraction = range > 0 ? static_cast<float>((mValue - mMin) / range) : 0.0f;
  const float thumbX = std::round(fraction * span);
  const float trackY = std::floor(r.height / 2) - 2;
  context.FillRect({kThumb / 2, trackY, r.width - kThumb, 4}, theme::kTrack);
  context.FrameRect({kThumb / 2, trackY, r.width - kThumb, 4}, theme::kTrackBorder);
  if (!disabled) context.FillRect({kThumb / 2, trackY, thumbX, 4}, theme::kAccent);
  context.FillRect({thumbX, 0, kThumb, r.height}, disabled ? theme::kFaceBorder : theme::kAccent);
  if (HasFocus(*this)) DrawFocus(context, {thumbX - 2, 0, kThumb + 4, r.height});
}

bool UI_Slider::UI_GetInkRect(UI_RectF& ink) const {
  // The thumb stays within max(width, its own width + 1) and its focus mark 2 pixels around it.
  const UI_RectF r = UI_GetLocalRectF(false);
  ink = {-2, 0, std::max(r.width, 9.0f) + 4, r.height};
  return true;
}

// Number fields.

std::string UI_HotTextNumber::GetText() const { return FormatFixed(mValue, mDecimalPlaces); }

bool UI_HotTextNumber::UserType(std::string_view text) {
  if (!IsUsable()) return false;
  TakeFocus();
  const std::string owned(text);
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  // The entry must be a number from its first character to its last: "12px" stops strtod at the p,
  // and " 12" needs the extra test because strtod skips leading spaces.
  const bool whole =
      !owned.empty() && end != nullptr && *end == '\0' && !std::isspace(static_cast<unsigned char>(owned[0]));
  const double conformed = Conform(value);
  // True tells that the field took the typing, not that its value changed. "inf" parses as a whole
  // but Conform makes it NaN, so it ends here too, without handlers; 150 in a range of 0..100 goes
  // on as 100.
  if (!whole || std::isnan(conformed)) return true;  // the field keeps its value, as after a wrong entry
  mValue = conformed;
  NotifyUserChange(true);
  return true;
}

UI_Size UI_HotTextNumber::NaturalSize() const {
  // Measured from the range, not the current value, so the field keeps its width as the value
  // changes: -5..100 at one decimal place measures "-100.0".
  const double widest = std::max(std::fabs(mMin), std::fabs(mMax));
  const std::string sample = (mMin < 0 ? "-" : "") + FormatFixed(widest, mDecimalPlaces);
  return {std::max(TextWidth(Widen(sample)) + 8, 40.0f), theme::kControlHeight};
}

void UI_HotTextNumber::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  const bool disabled = IsDisabled();
  const BXT::String text = Widen(GetText());
  const float baseline = CentredBaseline(r.height);
  const draw::Color color = disabled ? theme::kDisabledText : theme::kHotText;
  context.DrawText(4, baseline, text, color);
  // Hot text is underlined with dots: it can be dragged or clicked to type.
  const float width = TextWidth(text);
  for (float x = 4; x < 4 + width; x += 2) context.FillRect({x, baseline + 2, 1, 1}, color);
  if (HasFocus(*this)) DrawFocus(context, {0, 1, width + 8, r.height - 2});
}

// Static controls.

UI_Size UI_StaticText::NaturalSize() const {
  // A label is as tall as the controls it names, so that rows of labels face rows of controls.
  return {TextWidth(GetText()), theme::kControlHeight};
}

namespace {

// Where a static text's pen starts in a box of `width`.
float StaticTextPen(const UI_LayoutSpec& layout, float boxWidth, float textWidth) {
  // A text wider than its box starts left of it: 60 pixels in a box of 50 give -10 here and -5
  // when centred. That is why the ink of a label is measured apart from its rectangle.
  if (layout.horizontal == UI_Align::kEnd) return boxWidth - textWidth;
  if (layout.horizontal == UI_Align::kCenter) return std::floor((boxWidth - textWidth) / 2);
  return 0;
}

UI_RectF Union(const UI_RectF& a, const UI_RectF& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  return {left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}

}  // namespace

void UI_StaticText::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  const float x = StaticTextPen(LayoutSpec(), r.width, TextWidth(GetText()));
  context.DrawText(x, CentredBaseline(r.height), GetText(), IsDisabled() ? theme::kDisabledText : theme::kText);
  // Remembers what is on the picture now. When the text later becomes shorter, UI_GetInkRect still
  // covers the old letters, so the next repaint wipes them.
  mDrawnInk = TextInkNow();
}

// The pen and baseline must be worked out just as in UI_Draw, or the repainted area would miss
// part of the text.
UI_RectF UI_StaticText::TextInkNow() const {
  const UI_RectF r = UI_GetLocalRectF(false);
  UI_RectF ink = DrawContext::TextInk(GetText());
  if (ink.width <= 0) return {};
  // One pixel more each way for the rounding of the pen.
  ink.x += StaticTextPen(LayoutSpec(), r.width, TextWidth(GetText())) - 1;
  ink.y += CentredBaseline(r.height) - 1;
  ink.width += 2;
  ink.height += 2;
  return ink;
}

bool UI_StaticText::UI_GetInkRect(UI_RectF& ink) const {
  ink = Union(Union(UI_GetLocalRectF(false), mDrawnInk), TextInkNow());
  return true;
}

void UI_StaticImage::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  if (mShowBorder) context.FrameRect(r, theme::kFaceBorder);
  const float w = TextWidth(GetName());
  context.DrawText(std::floor((r.width - w) / 2), CentredBaseline(r.height), GetName(), theme::kDisabledText);
}

UI_Size UI_Divider::NaturalSize() const { return mVertical ? UI_Size{mThickness, 0} : UI_Size{0, mThickness}; }

void UI_Divider::UI_Draw(DrawContext& context) {
  const UI_RectF r = UI_GetLocalRectF(false);
  if (mVertical) {
    const float x = std::floor((r.width - 2) / 2);
    context.FillRect({x, 0, 1, r.height}, theme::kShadow);
    context.FillRect({x + 1, 0, 1, r.height}, theme::kHighlight);
  } else {
    const float y = std::floor((r.height - 2) / 2);
    context.FillRect({0, y, r.width, 1}, theme::kShadow);
    context.FillRect({0, y + 1, r.width, 1}, theme::kHighlight);
  }
}

UI_OkCancelRow::UI_OkCancelRow() : UI_Node(UI_Kind::kOkCancelRow) {
  LayoutSpec().horizontalSpacing = 6;
  // Read by the parent's layout, not by this row: it puts the whole row at the parent's right
  // edge. OK stands left of Cancel because it is pushed first.
  LayoutSpec().horizontal = UI_Align::kEnd;
  boost::intrusive_ptr<UI_Button> ok(new UI_Button());
  ok->SetIdentifier("okButton");
  ok->SetName(zilcore::config::Localizer::Get().LocalizeString("$$$/zilui/OkCancelRow/OK=OK"));
  ok->SetDefault(true);
  boost::intrusive_ptr<UI_Button> cancel(new UI_Button());
  cancel->SetIdentifier("cancelButton");
  cancel->SetName(zilcore::config::Localizer::Get().LocalizeString("$$$/zilui/OkCancelRow/Cancel=Cancel"));
  ChildPushBack(ok);
  ChildPushBack(cancel);
}

}  // namespace zilui::ui
