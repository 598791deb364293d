// The toolkit's controls. Values set from code are clamped to the control's range and never notify; the
// User... operations are what a person does (the host's input driver calls them) and notify the handlers.
// A non-finite value, or typed text that is no number, changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/function.hpp>

#include <zilui/ui/UI_Node.h>

namespace zilui::ui {

struct UI_ControlMessage {
  UI_Node* control = nullptr;
};
using UI_NotifyFnx = boost::function<void(const UI_ControlMessage&)>;

class UI_Control : public UI_Node {
 public:
  using UI_Node::UI_Node;
  static bool IsKind(UI_Kind kind);

  // Once a change is complete (a click, a chosen item, a finished drag or entry).
  void NotifyWhenChanged(UI_NotifyFnx handler) { mOnChanged.push_back(std::move(handler)); }
  // At every step while the user changes the value, and once more when the change is complete.
  void NotifyWhenChangedInteractively(UI_NotifyFnx handler) { mOnInteractive.push_back(std::move(handler)); }

  // Whether a person can use the control now: visible and enabled.
  bool IsUsable() const { return IsVisible() && !IsDisabled(); }

 protected:
  // Notifies the handlers of a user change; `complete` is false for the steps of a drag.
  void NotifyUserChange(bool complete);
  // The control has the keyboard focus after a person used it.
  void TakeFocus();

 private:
  std::vector<UI_NotifyFnx> mOnChanged;
  std::vector<UI_NotifyFnx> mOnInteractive;
};

class UI_Button : public UI_Control {
 public:
  UI_Button() : UI_Control(UI_Kind::kButton) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kButton; }
  // The button that Enter presses.
  void SetDefault(bool isDefault) { mDefault = isDefault; }
  bool IsDefault() const { return mDefault; }
  bool UserClick();

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;

 private:
  bool mDefault = false;
};

class UI_Popup : public UI_Control {
 public:
  UI_Popup() : UI_Control(UI_Kind::kPopup) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kPopup; }

  void AddItem(BXT::String text) { mItems.push_back({std::move(text), false}); }
  int ItemCount() const { return static_cast<int>(mItems.size()); }
  const BXT::String& ItemText(int index) const { return mItems.at(static_cast<std::size_t>(index)).text; }
  void DisableItem(int index, bool disabled);
  bool IsItemDisabled(int index) const;
  // The position of the item whose text is `text`, or -1.
  int FindItem(std::u16string_view text) const;
  // The selected position, or -1 when nothing is selected.
  int GetSelection() const { return mSelection; }
  // From code: any existing item, disabled or not, or -1 for none; other positions change nothing.
  void SetSelection(int index);
  // A person chooses an item: it must exist and be enabled.
  bool UserSelect(int index);

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;

 private:
  struct Item {
    BXT::String text;
    bool disabled;
  };
  std::vector<Item> mItems;
  int mSelection = -1;
};

// The value of a slider or number field within its range.
class UI_RangedControl : public UI_Control {
 public:
  using UI_Control::UI_Control;
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kSlider || kind == UI_Kind::kHotTextNumber; }

  double GetValue() const { return mValue; }
  void SetValue(double value);
  double GetMinValue() const { return mMin; }
  double GetMaxValue() const { return mMax; }
  void SetMinValue(double value);
  void SetMaxValue(double value);
  void SetValueRange(double minimum, double maximum);
  void SetIncrement(double increment) { mIncrement = increment; }
  double GetIncrement() const { return mIncrement; }
  void SetDecimalPlaces(int places) { mDecimalPlaces = places < 0 ? 0 : places; }
  int GetDecimalPlaces() const { return mDecimalPlaces; }

 protected:
  // The value as the control holds it: clamped, snapped where the control snaps; NaN for a non-finite one.
  virtual double Conform(double value) const;
  double mValue = 0;
  double mMin = 0;
  double mMax = 1;
  double mIncrement = 1;
  int mDecimalPlaces = 0;
};

class UI_Slider : public UI_RangedControl {
 public:
  UI_Slider() : UI_RangedControl(UI_Kind::kSlider) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kSlider; }

  void SetLineSize(double lineSize) { mLineSize = lineSize; }
  double GetLineSize() const { return mLineSize; }
  void SetSnapToIntegralValues(bool snap);
  bool SnapsToIntegralValues() const { return mSnap; }
  void SetVertical(bool vertical) { mVertical = vertical; }

  // A person drags the thumb through `steps` positions from `from` to `to` (the last one is `to`): each
  // step notifies interactively, the release notifies once more as complete.
  bool UserDrag(double from, double to, int steps);

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;
  bool UI_GetInkRect(UI_RectF& ink) const override;

 protected:
  double Conform(double value) const override;

 private:
  double mLineSize = 1;
  bool mSnap = false;
  bool mVertical = false;
};

// A number shown as text that a person can drag or type into.
class UI_HotTextNumber : public UI_RangedControl {
 public:
  UI_HotTextNumber() : UI_RangedControl(UI_Kind::kHotTextNumber) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kHotTextNumber; }

  void SetDecimalPlacesWhileEditing(int places) { mEditingPlaces = places < 0 ? 0 : places; }
  int GetDecimalPlacesWhileEditing() const { return mEditingPlaces; }
  // The value as shown: rounded to the decimal places.
  std::string GetText() const;
  // A person types a number and confirms it; text that is no finite number changes nothing.
  bool UserType(std::string_view text);

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;

 private:
  int mEditingPlaces = 0;
};

class UI_StaticText : public UI_Node {
 public:
  UI_StaticText() : UI_Node(UI_Kind::kStaticText) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kStaticText; }
  void SetText(BXT::String text) { SetName(std::move(text)); }
  const BXT::String& GetText() const { return GetName(); }

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;
  // The text as it is now and as it was last drawn.
  bool UI_GetInkRect(UI_RectF& ink) const override;

 private:
  UI_RectF TextInkNow() const;
  UI_RectF mDrawnInk;  // where the text was last drawn; empty before
};

class UI_StaticImage : public UI_Node {
 public:
  UI_StaticImage() : UI_Node(UI_Kind::kStaticImage) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kStaticImage; }
  void SetShowBorder(bool show) { mShowBorder = show; }

  void UI_Draw(draw::DrawContext& context) override;

 private:
  bool mShowBorder = false;
};

class UI_Divider : public UI_Node {
 public:
  UI_Divider() : UI_Node(UI_Kind::kDivider) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kDivider; }
  void SetVertical(bool vertical) { mVertical = vertical; }
  bool IsVertical() const { return mVertical; }
  void SetThickness(float thickness) { mThickness = thickness; }

  UI_Size NaturalSize() const override;
  void UI_Draw(draw::DrawContext& context) override;

 private:
  bool mVertical = false;
  float mThickness = 1;
};

// Rows and columns lay their children out side by side or one below the other.
class UI_Container : public UI_Node {
 public:
  explicit UI_Container(UI_Kind kind) : UI_Node(kind) {}
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kRow || kind == UI_Kind::kColumn; }
};

// The standard OK and Cancel pair, buttons `okButton` (the default button) and `cancelButton`.
class UI_OkCancelRow : public UI_Node {
 public:
  UI_OkCancelRow();
  static bool IsKind(UI_Kind kind) { return kind == UI_Kind::kOkCancelRow; }
};

}  // namespace zilui::ui
