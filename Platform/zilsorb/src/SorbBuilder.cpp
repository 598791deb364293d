// From a parsed layout to the toolkit's nodes.
#include <zilsorb/SorbScript.h>

#include <functional>
#include <map>
#include <optional>

#include <zilcore/config/Localizer.h>
#include <zilsorb/UI_Sorb.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_SubView.h>

namespace zilsorb {
namespace {

using namespace zilui::ui;

// The error carries the position of the value, not of the element that holds it.
[[noreturn]] void Fail(const SorbValue& at, const std::string& message) {
  throw SorbSyntaxError(at.line, at.column, message);
}

// The attributes of one element, taken one by one; whatever is left unread is an error.
class Attributes {
 public:
  // Keeps pointers into the element instead of copies, so the element must outlive this object. A
  // repeated key makes emplace return false, and the error points at the later value: row(name:
  // 'a', name: 'b') fails at 'b'.
  explicit Attributes(const SorbElement& e) : mElement(e) {
    for (const auto& [key, value] : e.attributes) {
      if (!mValues.emplace(key, &value).second) Fail(value, "'" + key + "' is given twice");
    }
  }

  // Erasing the entry is how a key counts as read; what stays in the map is what CheckAllRead
  // rejects. The returned pointer leads into the element, so it stays valid after the erase. A
  // second Take of the same key gives null.
  const SorbValue* Take(const std::string& key) {
    auto it = mValues.find(key);
    if (it == mValues.end()) return nullptr;
    const SorbValue* v = it->second;
    mValues.erase(it);
    return v;
  }

  // An absent key gives nullopt, which lets callers keep the control's own default. A value of
  // another form throws instead of falling back.
  std::optional<double> Number(const std::string& key) {
    const SorbValue* v = Take(key);
    if (v == nullptr) return std::nullopt;
    if (v->type != SorbValue::Type::kNumber) Fail(*v, "'" + key + "' takes a number");
    return v->number;
  }

  std::optional<std::string> Text(const std::string& key) {
    const SorbValue* v = Take(key);
    if (v == nullptr) return std::nullopt;
    // Quotes are optional for a text, so name: ok and name: 'ok' read alike; a number or a list is
    // refused.
    if (v->type != SorbValue::Type::kString && v->type != SorbValue::Type::kWord)
      Fail(*v, "'" + key + "' takes a text");
    return v->text;
  }

  // true and false, bare or quoted.
  std::optional<bool> Bool(const std::string& key) {
    const SorbValue* v = Take(key);
    if (v == nullptr) return std::nullopt;
    if ((v->type == SorbValue::Type::kString || v->type == SorbValue::Type::kWord) &&
        (v->text == "true" || v->text == "false")) {
      return v->text == "true";
    }
    Fail(*v, "'" + key + "' takes true or false");
  }

  std::optional<UI_Align> Align(const std::string& key) {
    const SorbValue* v = Take(key);
    if (v == nullptr) return std::nullopt;
    // The words of both axes share one table: align_left and align_top both give kStart, whichever
    // key they stand under.
    static const std::map<std::string, UI_Align> kWords = {
        {"align_left", UI_Align::kStart}, {"align_top", UI_Align::kStart},  {"align_center", UI_Align::kCenter},
        {"align_right", UI_Align::kEnd},  {"align_bottom", UI_Align::kEnd}, {"align_fill", UI_Align::kFill}};
    auto it = kWords.find(v->text);
    // Only a bare word passes here, so 'align_left' in quotes is refused. Numbers and lists have
    // no text and are not found in the table either.
    if (v->type != SorbValue::Type::kWord || it == kWords.end()) Fail(*v, "'" + key + "' takes an alignment word");
    return it->second;
  }

  // true for 'vertical', false for 'horizontal'.
  std::optional<bool> Vertical(const std::string& key) {
    const SorbValue* v = Take(key);
    if (v == nullptr) return std::nullopt;
    // No check of the type is needed: a number or a list leaves the text empty and fails the
    // comparison. The word may be bare or quoted.
    if (v->text != "vertical" && v->text != "horizontal") Fail(*v, "'" + key + "' is 'horizontal' or 'vertical'");
    return v->text == "vertical";
  }

  // Call it after the last read for the element, since a key read later would be reported as
  // unknown. With several keys left over, the map's order decides which is named: the first
  // alphabetically, not the first in the script.
  void CheckAllRead() const {
    if (!mValues.empty()) {
      const auto& [key, value] = *mValues.begin();
      Fail(*value, "a " + mElement.kind + " has no attribute '" + key + "'");
    }
  }

 private:
  const SorbElement& mElement;
  std::map<std::string, const SorbValue*> mValues;
};

BXT::String Localise(const std::string& key) { return zilcore::config::Localizer::Get().LocalizeString(key); }

// Reads the attributes that every control kind shares. Absent ones leave the node's fields
// untouched, so defaults and values set earlier by Build survive.
void ApplyCommon(UI_Node& node, Attributes& a) {
  if (auto v = a.Text("identifier")) node.SetIdentifier(*v);
  if (auto v = a.Text("name")) node.SetName(Localise(*v));
  UI_LayoutSpec& s = node.LayoutSpec();
  if (auto v = a.Align("horizontal")) s.horizontal = *v;
  if (auto v = a.Align("vertical")) s.vertical = *v;
  if (auto v = a.Number("minWidth")) s.minWidth = static_cast<float>(*v);
  if (auto v = a.Number("maxWidth")) s.maxWidth = static_cast<float>(*v);
  if (auto v = a.Number("minHeight")) s.minHeight = static_cast<float>(*v);
  if (auto v = a.Number("maxHeight")) s.maxHeight = static_cast<float>(*v);
  if (auto v = a.Number("horizontalSpacing")) s.horizontalSpacing = static_cast<float>(*v);
  if (auto v = a.Number("verticalSpacing")) s.verticalSpacing = static_cast<float>(*v);
  // Guides line rows up across a dialog; this toolkit lines them up by alignment alone.
  if (const SorbValue* v = a.Take("guide_mask"); v != nullptr && v->type != SorbValue::Type::kList) {
    // The entries are not used, but the Take above is still needed: without it CheckAllRead would
    // reject the attribute.
    Fail(*v, "'guide_mask' takes a list");
  }
}

void ApplyRange(UI_RangedControl& control, Attributes& a) {
  const auto minimum = a.Number("minValue");
  const auto maximum = a.Number("maxValue");
  // SetValueRange takes both ends at once, so an end the script omits is filled in from the
  // control: with only maxValue: 200, the minimum stays as it was. The range is set before the
  // value, so that the value meets the script's limits and not the default ones.
  control.SetValueRange(minimum.value_or(control.GetMinValue()), maximum.value_or(control.GetMaxValue()));
  // The cast drops any fraction: 2.7 becomes 2.
  if (auto v = a.Number("decimalPlaces")) control.SetDecimalPlaces(static_cast<int>(*v));
  if (auto v = a.Number("increment")) control.SetIncrement(*v);
  if (auto v = a.Number("value")) control.SetValue(*v);
}

// Declared ahead because Build and AddChildren call each other.
UI_NodePtr Build(const SorbElement& e, bool isView);

// Appends in script order. Passing false for isView makes Build refuse a zil_dialog below the
// view.
void AddChildren(UI_Node& node, const SorbElement& e) {
  for (const SorbElement& child : e.children) node.ChildPushBack(Build(child, false));
}

// Creates the node for the element's kind, applies that kind's own attributes, then the common
// ones, rejects leftovers and finally recurses into the children. A new kind must read its
// attributes before CheckAllRead runs.
UI_NodePtr Build(const SorbElement& e, bool isView) {
  Attributes a(e);
  // Called first in the leaf branches, so braces after such a kind are refused even when they are
  // empty.
  const auto leafOnly = [&e]() {
    if (e.isContainer) throw SorbSyntaxError(e.line, e.column, "a " + e.kind + " holds no controls");
  };
  UI_NodePtr node;
  // The two sides differ in exactly two cases: a view of another kind, and a zil_dialog that is
  // not the view. UI_Sorb relies on this when it casts the view to a dialog.
  if (isView != (e.kind == "zil_dialog")) {
    throw SorbSyntaxError(e.line, e.column,
                          isView ? "the view must be a zil_dialog" : "a zil_dialog can only be the view");
  }
  if (e.kind == "zil_dialog") {
    boost::intrusive_ptr<UI_SorbDialog> dialog(new UI_SorbDialog());
    if (auto v = a.Number("spacing")) dialog->SetSpacing(static_cast<float>(*v));
    if (auto v = a.Bool("canResize")) dialog->SetCanResize(*v);
    (void)a.Bool("resizeChildren");  // children follow the dialog's size: the only way this toolkit lays out
    node = dialog;
  } else if (e.kind == "row" || e.kind == "column") {
    // Braces are optional here: 'row;' gives an empty row.
    node = new UI_Container(e.kind == "row" ? UI_Kind::kRow : UI_Kind::kColumn);
  } else if (e.kind == "zil_button") {
    leafOnly();
    node = new UI_Button();
  } else if (e.kind == "zil_static_text") {
    leafOnly();
    node = new UI_StaticText();
  } else if (e.kind == "zil_static_image") {
    leafOnly();
    boost::intrusive_ptr<UI_StaticImage> image(new UI_StaticImage());
    if (auto v = a.Bool("showBorder")) image->SetShowBorder(*v);
    node = image;
  } else if (e.kind == "zil_divider") {
    leafOnly();
    boost::intrusive_ptr<UI_Divider> divider(new UI_Divider());
    if (auto v = a.Vertical("direction")) divider->SetVertical(*v);
    if (auto v = a.Number("minThickness")) divider->SetThickness(static_cast<float>(*v));
    node = divider;
  } else if (e.kind == "zil_slider") {
    leafOnly();
    boost::intrusive_ptr<UI_Slider> slider(new UI_Slider());
    // The direction is read before the lengths because it decides which field they set: with
    // direction: vertical, minLength: 120 goes to minHeight, otherwise to minWidth. ApplyCommon
    // runs later, so a minWidth given beside a horizontal slider's minLength wins.
    const bool vertical = a.Vertical("direction").value_or(false);
    slider->SetVertical(vertical);
    UI_LayoutSpec& s = slider->LayoutSpec();
    if (auto v = a.Number("minLength")) (vertical ? s.minHeight : s.minWidth) = static_cast<float>(*v);
    if (auto v = a.Number("maxLength")) (vertical ? s.maxHeight : s.maxWidth) = static_cast<float>(*v);
    ApplyRange(*slider, a);
    node = slider;
  } else if (e.kind == "zil_hot_text_number") {
    leafOnly();
    boost::intrusive_ptr<UI_HotTextNumber> number(new UI_HotTextNumber());
    ApplyRange(*number, a);
    node = number;
  } else if (e.kind == "zil_popup") {
    // The children are entries of the popup and not nodes, so this branch reads them itself.
    boost::intrusive_ptr<UI_Popup> popup(new UI_Popup());
    for (const SorbElement& item : e.children) {
      if (item.kind != "zil_popup_item" || item.isContainer) {
        throw SorbSyntaxError(item.line, item.column, "a zil_popup holds only zil_popup_item leaves");
      }
      Attributes itemAttributes(item);
      // An item without a name is still added, so item indices follow the order in the script.
      popup->AddItem(Localise(itemAttributes.Text("name").value_or("")));
      // An item has no attribute but its name; even an identifier is refused.
      itemAttributes.CheckAllRead();
    }
    // Starts on the first item; an empty popup has none to select.
    if (popup->ItemCount() > 0) popup->SetSelection(0);
    ApplyCommon(*popup, a);
    a.CheckAllRead();
    // Returns here because AddChildren would hand the items to Build, which does not know
    // zil_popup_item as a control kind.
    return popup;
  } else if (e.kind == "zil_ok_cancel_row") {
    leafOnly();
    node = new UI_OkCancelRow();
  } else {
    throw SorbSyntaxError(e.line, e.column, "unknown control kind '" + e.kind + "'");
  }
  ApplyCommon(*node, a);
  a.CheckAllRead();
  if (e.isContainer && !node->IsContainer())
    throw SorbSyntaxError(e.line, e.column, "a " + e.kind + " holds no controls");
  // Children come after the parent's own checks, so a fault in the parent's attributes is reported
  // before one inside its braces.
  AddChildren(*node, e);
  return node;
}

}  // namespace

UI_NodePtr BuildSorbTree(const SorbElement& view) { return Build(view, true); }

}  // namespace zilsorb
