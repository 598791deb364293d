/*
 * Drives single controls without a dialog and checks which calls change a value and which reach
 * the handlers. Hook connects a control to a Counts record; the tests then act either as code,
 * through setters, or as a person, through the User calls. Setters are expected to stay silent,
 * while accepted user input notifies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <zilui/ui/UI_Controls.h>

namespace {

using namespace zilui::ui;

// Counts what reached the handlers of a control.
struct Counts {
  // Counts finished changes, so a whole drag adds one.
  int changed = 0;
  int interactive = 0;
  // Filled for ranged controls only, with the value the control already holds when the interactive
  // handler runs.
  std::vector<double> values;
};

// The handlers keep references to both arguments, so both must outlive every notification.
// Assigning a fresh Counts to the same variable resets it without hooking again.
template <typename Control>
void Hook(Control& control, Counts& counts) {
  control.NotifyWhenChanged([&counts](const UI_ControlMessage&) { ++counts.changed; });
  control.NotifyWhenChangedInteractively([&counts, &control](const UI_ControlMessage& message) {
    EXPECT_EQ(message.control, &control);
    ++counts.interactive;
    // Resolved at compile time, so Hook also accepts buttons and popups, which need not have
    // GetValue.
    if constexpr (std::is_base_of_v<UI_RangedControl, Control>) counts.values.push_back(control.GetValue());
  });
}

TEST(RangedControls, ValuesFromCodeAreClampedAndNeverNotify) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double set;
    double expected;
  };
  // Finite values are clamped to the range of -8 to 8. Infinities and NaN are ignored instead,
  // which leaves the earlier 3; clamping infinity would have given 8.
  const Case cases[] = {{5, 5}, {-20, -8}, {20, 8}, {inf, 3}, {-inf, 3}, {nan, 3}};
  for (const Case& c : cases) {
    boost::intrusive_ptr<UI_Slider> slider(new UI_Slider());
    boost::intrusive_ptr<UI_HotTextNumber> field(new UI_HotTextNumber());
    Counts sliderCounts, fieldCounts;
    Hook(*slider, sliderCounts);
    Hook(*field, fieldCounts);
    for (UI_RangedControl* control :
         {static_cast<UI_RangedControl*>(slider.get()), static_cast<UI_RangedControl*>(field.get())}) {
      control->SetValueRange(-8, 8);
      // A known value different from both bounds, so that an ignored call can be told from a
      // clamped one.
      control->SetValue(3);
      control->SetValue(c.set);
      EXPECT_EQ(control->GetValue(), c.expected) << c.set;
    }
    EXPECT_EQ(sliderCounts.changed + sliderCounts.interactive + fieldCounts.changed + fieldCounts.interactive, 0);
  }
}

TEST(RangedControls, RangeChangesKeepTheValueInside) {
  UI_HotTextNumber field;
  field.SetValueRange(0, 1000);
  field.SetValue(900);
  field.SetMaxValue(500);
  EXPECT_EQ(field.GetValue(), 500);
  // The new minimum lies above the current maximum of 500. The minimum wins, and the value moves
  // up from 500 to 600 with it.
  field.SetMinValue(600);
  EXPECT_EQ(field.GetMinValue(), 600);
  EXPECT_EQ(field.GetValue(), 600);
  field.SetValueRange(std::nan(""), 10);
  EXPECT_EQ(field.GetMinValue(), 600) << "a range that is not finite changes nothing";
}

TEST(Slider, DragNotifiesEachStepAndSnapsWhenAsked) {
  boost::intrusive_ptr<UI_Slider> slider(new UI_Slider());
  slider->SetValueRange(0, 11);
  Counts counts;
  Hook(*slider, counts);
  // Four equal steps from 0 to 10 are 2.5 apart, and the last one lands on the end value.
  ASSERT_TRUE(slider->UserDrag(0, 10, 4));
  EXPECT_EQ(counts.interactive, 4);
  EXPECT_EQ(counts.changed, 1) << "once, at the release";
  EXPECT_EQ(counts.values, (std::vector<double>{2.5, 5, 7.5, 10}));
  slider->SetSnapToIntegralValues(true);
  counts = {};
  // 3.4 snaps down to 3, and snapping holds for values set from code as well: 5.6 becomes 6.
  ASSERT_TRUE(slider->UserDrag(10, 3.4, 1));
  EXPECT_EQ(slider->GetValue(), 3);
  slider->SetValue(5.6);
  EXPECT_EQ(slider->GetValue(), 6);
  slider->SetValueRange(0, 0);
  ASSERT_TRUE(slider->UserDrag(0, 7, 1));
  EXPECT_EQ(slider->GetValue(), 0) << "a range of one value holds only it";
}

TEST(HotTextNumber, TypedTextThatIsNoNumberChangesNothing) {
  boost::intrusive_ptr<UI_HotTextNumber> field(new UI_HotTextNumber());
  field->SetValueRange(2000, 11000);
  field->SetValue(5600);
  Counts counts;
  Hook(*field, counts);
  // Text must be a finite number from its first to its last character: a leading space, a stray
  // letter and an overflowing exponent are all refused. UserType still returns true for them, so
  // its result does not tell whether the value changed.
  for (const char* text : {"", "abc", "70x0", " 7000", "nan", "inf", "1e999"}) {
    EXPECT_TRUE(field->UserType(text));
    EXPECT_EQ(field->GetValue(), 5600) << text;
  }
  EXPECT_EQ(counts.changed, 0);
  EXPECT_TRUE(field->UserType("7000"));
  EXPECT_EQ(field->GetValue(), 7000);
  EXPECT_TRUE(field->UserType("99999"));
  EXPECT_EQ(field->GetValue(), 11000);
  // Two changes: the accepted 7000, and 99999 after clamping to 11000.
  EXPECT_EQ(counts.changed, 2);
  field->SetDecimalPlaces(2);
  field->SetValueRange(-8, 8);
  // Rounded to two places this would read -0.00; the text drops the sign of a zero.
  field->SetValue(-0.004);
  EXPECT_EQ(field->GetText(), "0.00");
  field->SetValue(1.23456);
  EXPECT_EQ(field->GetText(), "1.23");
}

TEST(Popup, DisabledItemsAndUsersChoices) {
  boost::intrusive_ptr<UI_Popup> popup(new UI_Popup());
  popup->AddItem(u"Log C");
  popup->AddItem(u"Rec 709");
  Counts counts;
  Hook(*popup, counts);
  popup->DisableItem(0, true);
  popup->SetSelection(0);
  EXPECT_EQ(popup->GetSelection(), 0) << "code may show a disabled item";
  EXPECT_FALSE(popup->UserSelect(0)) << "a person cannot choose it";
  // Index 2 is one past the last of the two items.
  EXPECT_FALSE(popup->UserSelect(2));
  EXPECT_EQ(counts.changed, 0);
  EXPECT_TRUE(popup->UserSelect(1));
  EXPECT_EQ(counts.changed, 1);
  // An index past the end is ignored and keeps the selection at 1, while -1 is accepted and clears
  // it.
  popup->SetSelection(5);
  EXPECT_EQ(popup->GetSelection(), 1);
  popup->SetSelection(-1);
  EXPECT_EQ(popup->GetSelection(), -1);
  EXPECT_EQ(popup->FindItem(u"Rec 709"), 1);
}

TEST(Nodes, HiddenOrDisabledContainersStopTheirControls) {
  boost::intrusive_ptr<UI_Container> row(new UI_Container(UI_Kind::kRow));
  boost::intrusive_ptr<UI_Button> button(new UI_Button());
  row->ChildPushBack(button);
  EXPECT_EQ(button->GetParent(), row.get());
  // A button takes no children, and a node that already has a parent cannot be added again, even
  // to the same parent.
  EXPECT_THROW(button->ChildPushBack(new UI_Button()), std::logic_error);
  EXPECT_THROW(row->ChildPushBack(button), std::logic_error) << "a node has one parent";
  Counts counts;
  Hook(*button, counts);
  row->UI_Hide(true);
  EXPECT_FALSE(button->UserClick());
  row->UI_Show(true);
  row->UI_SetDisabled(true);
  EXPECT_FALSE(button->UserClick());
  row->UI_SetDisabled(false);
  EXPECT_TRUE(button->UserClick());
  // The two refused clicks did not reach the handler.
  EXPECT_EQ(counts.changed, 1);
  EXPECT_EQ(row->FindNode(""), row) << "an empty identifier matches the first unnamed node";
}

}  // namespace
