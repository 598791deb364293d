/*
 * Builds dialogs from layout scripts, some written in the tests and one read from disk, and checks
 * the nodes, errors and geometry that come out. BuiltDialog parses inside its constructor, so a
 * syntax error surfaces as an exception and leaves no dialog behind. A script's layout name has to
 * match the name given to the dialog, which is why the small scripts go with T and the setup
 * layout with the default name. Geometry is compared in root coordinates, because the controls sit
 * under different parents.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <zilcore/config/Localizer.h>
#include <zilsorb/SorbScript.h>
#include <zilsorb/UI_Sorb.h>
#include <zilui/ui/UI_Controls.h>

namespace {

using namespace zilui::ui;

// Binary mode keeps the CR LF pairs that a test looks for on platforms that translate line ends. A
// file that cannot be opened gives an empty string here, so the caller has to check for that.
std::string SetupLayout() {
  std::ifstream in(OSP_SETUP_LAYOUT, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A dialog built from a script without its modal run.
class BuiltDialog : public zilsorb::UI_Sorb {
 public:
  // The name must equal the one after the word layout in the script, or parsing throws
  // SorbSyntaxError.
  explicit BuiltDialog(const std::string& script, const char16_t* name = u"ARRIRAWSetup")
      : UI_Sorb(name, nullptr, nullptr) {
    std::istringstream stream(script);
    ParseSorbScript(stream, true);
  }
  // The result of the lookup is dereferenced unchecked, so the id must exist in the script.
  // Passing true searches below the view's direct children too.
  UI_RectF Rect(const char* id) const { return GetUINodePtr(id, true)->RectInRoot(); }
};

// The body lands inside a dialog of a layout called T, so the dialog built from it has to be named
// T.
std::string Wrap(const std::string& body) {
  return "layout T\r\n{\r\n view zil_dialog(spacing: 5)\r\n {\r\n" + body + "\r\n }\r\n}\r\n";
}

TEST(SorbParser, ErrorsNameTheirLineAndColumn) {
  struct Case {
    std::string script;
    int line;
    int column;
    const char* words;
  };
  // Lines and columns count from 1. The position is that of the token at fault: a missing
  // semicolon is reported at the brace found in its place (column 42), an unclosed string or
  // comment at its opening mark, and a bad attribute at its value, so the 3 in "colour: 3" gives
  // column 23. Where the input ends too early, the position is just past the last character.
  const Case cases[] = {
      {"lay T {}", 1, 1, "expected 'layout'"},
      {"layout T\n{\n view zil_dialog { zil_button(name: 'x') }\n}", 3, 42, "expected ';' or '{'"},
      {"layout T\n{\n view zil_dialog { zil_button(name: 'x); }\n}", 3, 37, "not closed"},
      {"layout T\n{\n view zil_dialog { zil_knob; }\n}", 3, 20, "unknown control kind 'zil_knob'"},
      {"layout T\n{\n view zil_dialog {\n   zil_button(colour: 3);\n }\n}", 4, 23, "has no attribute 'colour'"},
      {"layout T\n{\n view zil_dialog {\n   zil_slider(minValue: 'low');\n }\n}", 4, 25, "takes a number"},
      {"layout T\n{\n view zil_dialog(canResize: maybe) {}\n}", 3, 29, "true or false"},
      {"layout T\n{\n /* never closed\n view zil_dialog {}\n}", 3, 2, "never closed"},
      {"layout T\n{\n view zil_dialog { row { zil_static_text; }\n}", 4, 2, "expected '}'"},
      {"layout T\n{\n view row {}\n}", 3, 7, "must be a zil_dialog"},
      {"layout T\n{\n view zil_dialog { zil_popup { zil_button; } }\n}", 3, 32, "only zil_popup_item"},
      {"layout T\n{\n view zil_dialog { zil_static_text(horizontal: left); }\n}", 3, 48, "alignment word"},
      {"layout T\n{\n view zil_dialog { zil_static_text { } }\n}", 3, 20, "holds no controls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      // The constructor is expected to throw, so reaching the next line is itself the failure.
      BuiltDialog dialog(c.script, u"T");
      ADD_FAILURE() << "no error";
    } catch (const zilsorb::SorbSyntaxError& error) {
      EXPECT_EQ(error.Line(), c.line) << error.what();
      EXPECT_EQ(error.Column(), c.column) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
}

TEST(SorbParser, ValuesCommentsAndLocalisedNames) {
  // The text has to be registered before the dialog is built and is cleared right after. The names
  // are checked once the table is empty again, which shows that they were resolved during parsing.
  // An unregistered key falls back to the text after its equals sign, as "Stay here" does.
  zilcore::config::Localizer::Get().SetText("$$$/T/Go", u"Los");
  const BuiltDialog dialog(
      Wrap("/* a comment, with 'quotes' and ; */ row(guide_mask: [@guide_label, @other]) {\r\n"
           " zil_button(identifier: 'go', name: '$$$/T/Go=Go');\r\n"
           " zil_button(identifier: 'stay', name: '$$$/T/Stay=Stay here');\r\n"
           " zil_slider(identifier: 's', value: 150, minValue: -8.5, maxValue: 1e2, direction: vertical);\r\n"
           " zil_static_image(identifier: 'i', showBorder: 'true');\r\n}"),
      u"T");
  zilcore::config::Localizer::Get().ClearTexts();
  EXPECT_EQ(dialog.GetUINodePtr("go", true)->GetName(), u"Los");
  EXPECT_EQ(dialog.GetUINodePtr("stay", true)->GetName(), u"Stay here");
  const auto slider = UI_NodeCast<UI_Slider>(dialog.GetUINodePtr("s", true));
  ASSERT_TRUE(slider);
  // In the script the value 150 stands before both bounds, yet it ends at the maximum 1e2, that is
  // 100.
  EXPECT_EQ(slider->GetMinValue(), -8.5);
  EXPECT_EQ(slider->GetMaxValue(), 100.0);
  EXPECT_EQ(slider->GetValue(), 100.0) << "a value past the range is clamped";
  EXPECT_FALSE(dialog.GetUINodePtr("go", false)) << "not a child of the view itself";
}

TEST(SorbParser, LayoutOfAnotherNameIsRefused) {
  // Wrap names its layout T, so only the mismatch with Other can be the cause of the error.
  EXPECT_THROW(BuiltDialog(Wrap(""), u"Other"), zilsorb::SorbSyntaxError);
}

TEST(SetupLayout, HoldsEveryControlOfItsKind) {
  const std::string script = SetupLayout();
  ASSERT_FALSE(script.empty());
  EXPECT_NE(script.find("\r\n"), std::string::npos);
  // Both searches stop at their first hit, so this holds when the first line feed in the text
  // belongs to a CR LF pair.
  EXPECT_EQ(script.find('\n'), script.find("\r\n") + 1) << "line ends are CRLF";
  const BuiltDialog dialog(script);
  const std::pair<const char*, UI_Kind> controls[] = {
      {"cancelButton", UI_Kind::kButton},
      {"okButton", UI_Kind::kButton},
      {"reset", UI_Kind::kButton},
      {"ColorSpace", UI_Kind::kPopup},
      {"preview", UI_Kind::kStaticImage},
      {"timecodeStatic", UI_Kind::kStaticText},
      {"scrubSlider", UI_Kind::kSlider},
      {"exposure", UI_Kind::kPopup},
      {"whiteBalanceSlider", UI_Kind::kSlider},
      {"whiteBalanceHotTextNumber", UI_Kind::kHotTextNumber},
      {"tintSlider", UI_Kind::kSlider},
      {"tintHotTextNumber", UI_Kind::kHotTextNumber},
      {"VerticalDivider", UI_Kind::kDivider},
      {"whiteBalanceStatic", UI_Kind::kStaticText},
      {"tintStatic", UI_Kind::kStaticText},
  };
  for (const auto& [id, kind] : controls) {
    const UI_NodePtr node = dialog.GetUINodePtr(id, true);
    // An assertion rather than an expectation, since the next line dereferences the node.
    ASSERT_TRUE(node) << id;
    EXPECT_EQ(node->Kind(), kind) << id;
  }
  const auto view = UI_NodeCast<UI_Dialog>(dialog.GetView());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->GetName(), u"ARRIRAW Source Settings");
  EXPECT_FALSE(view->CanResize());

  const auto colour = UI_NodeCast<UI_Popup>(dialog.GetUINodePtr("ColorSpace", true));
  // The count is asserted first because the items are then read by index.
  ASSERT_EQ(colour->ItemCount(), 2);
  EXPECT_EQ(colour->ItemText(0), u"Log C");
  EXPECT_EQ(colour->ItemText(1), u"Rec 709");
  const auto exposure = UI_NodeCast<UI_Popup>(dialog.GetUINodePtr("exposure", true));
  const char16_t* exposures[] = {u"160", u"200",  u"250",  u"320",  u"400",  u"500",  u"640",
                                 u"800", u"1000", u"1280", u"1600", u"2000", u"2500", u"3200"};
  ASSERT_EQ(exposure->ItemCount(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(exposure->ItemText(i), exposures[i]);
  // This looks at the raw script, where the closing quote after the space shows that the space
  // belongs to the label.
  EXPECT_NE(script.find("kResOspraneUIColorspace=Color Space: '"), std::string::npos) << "the label keeps its space";

  const auto tint = UI_NodeCast<UI_HotTextNumber>(dialog.GetUINodePtr("tintHotTextNumber", true));
  EXPECT_EQ(tint->GetDecimalPlaces(), 2);
  EXPECT_EQ(tint->GetIncrement(), 1.0);
}

TEST(SetupLayout, GeometryReservesThePreviewAndFacesLabelsToControls) {
  const BuiltDialog dialog(SetupLayout());
  const UI_RectF preview = dialog.Rect("preview");
  EXPECT_EQ(preview.width, 600);
  EXPECT_EQ(preview.height, 390);
  EXPECT_EQ(preview.x, 15) << "the dialog's spacing is its margin";
  EXPECT_EQ(preview.y, 15);
  const UI_RectF scrub = dialog.Rect("scrubSlider");
  EXPECT_EQ(scrub.width, 600);
  EXPECT_EQ(scrub.height, 15);
  EXPECT_GE(scrub.y, preview.Bottom() + 10) << "below the picture, past the column's spacing";
  // The text may touch the slider or overlap it by less than one unit, but not more.
  EXPECT_LT(dialog.Rect("timecodeStatic").Bottom(), scrub.y + 1);

  // Each label of the label column faces its control line: the same vertical centre, left of it.
  const UI_NodePtr upper = dialog.GetView()->Children()[0];
  // The children are picked by position: the label column is at index 2 and the control column at
  // 3. Reordering the upper row in the layout breaks these lookups, so the counts are asserted
  // before indexing.
  ASSERT_EQ(upper->Children().size(), 4u);
  const UI_NodePtr labels = upper->Children()[2];
  const UI_NodePtr controls = upper->Children()[3];
  ASSERT_EQ(labels->Children().size(), 4u);
  ASSERT_EQ(controls->Children().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Each row of the label column wraps its label as first child. Root coordinates are needed
    // because labels and controls have different parents, so their local rectangles cannot be
    // compared.
    const UI_RectF label = labels->Children()[i]->Children()[0]->RectInRoot();
    const UI_RectF line = controls->Children()[i]->RectInRoot();
    EXPECT_EQ(label.height, line.height) << "line " << i << ": a label row is as tall as its control";
    EXPECT_EQ(label.CentreY(), line.CentreY()) << "line " << i;
    EXPECT_LE(label.Right(), line.x) << "line " << i;
  }
  // Labels end at one right edge; controls start at one left edge.
  const float right = labels->Children()[0]->Children()[0]->RectInRoot().Right();
  for (const UI_NodePtr& row : labels->Children()) EXPECT_EQ(row->Children()[0]->RectInRoot().Right(), right);
  EXPECT_EQ(dialog.Rect("whiteBalanceSlider").x, dialog.Rect("ColorSpace").x);
  EXPECT_GT(dialog.Rect("whiteBalanceHotTextNumber").x, dialog.Rect("whiteBalanceSlider").Right());
  EXPECT_EQ(dialog.Rect("whiteBalanceSlider").width, 200);

  // The divider runs the height of the upper part; the buttons sit below it, OK and Cancel at the right.
  const UI_RectF divider = dialog.Rect("VerticalDivider");
  EXPECT_EQ(divider.width, 2);
  EXPECT_EQ(divider.height, upper->RectInRoot().height);
  // The view's own rectangle supplies the outer size; subtracting the margin of 15 from its width
  // and height gives the edges that Cancel and OK must end on.
  const UI_RectF view = dialog.GetView()->UI_GetLocalRectF(false);
  const UI_RectF cancel = dialog.Rect("cancelButton");
  const UI_RectF ok = dialog.Rect("okButton");
  EXPECT_EQ(cancel.Right(), view.width - 15);
  EXPECT_LT(ok.Right(), cancel.x);
  EXPECT_EQ(dialog.Rect("reset").x, 15);
  EXPECT_GE(ok.y, upper->RectInRoot().Bottom() + 15);
  EXPECT_EQ(ok.Bottom(), view.height - 15);
}

}  // namespace
