/*
 * Runs dialogs through their modal loop with scripted actions and compares the pixels they draw
 * with computed expectations. StepDriver feeds the loop one action at a time, and Manager installs
 * it in the process-wide node manager for the length of a test. The drawing tests skip the loop:
 * they lay a dialog out, place views by hand and read the resulting Picture. The last test uses
 * DrawContext directly, with no dialog at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_Dialog.h>
#include <zilui/ui/UI_NodeManager.h>
#include <zilui/ui/UI_SubView.h>

namespace {

using namespace zilui::ui;

// Hands out the steps in order and then returns false, which the loop answers by closing the
// dialog with the cancel response.
class StepDriver : public UI_ModalDriver {
 public:
  std::vector<std::function<void(UI_Dialog&)>> steps;
  std::size_t next = 0;
  bool PerformNextAction(UI_Dialog& dialog) override {
    if (next >= steps.size()) return false;
    // The index moves on before the step runs, so a step that throws is not run again.
    steps[next++](dialog);
    return true;
  }
};

class ClosingDialog : public UI_Dialog {
 public:
  // Stays at -2 until HandlePostClosed stores the response, so a missing call can be noticed.
  int seen = -2;

 protected:
  void HandlePostClosed(int& response) override { seen = response; }
};

// Ties the shared node manager to a scope, so it is destroyed even when an assertion leaves the
// test early. The driver is passed as a plain pointer; declare it before the Manager so that it is
// destroyed after it.
struct Manager {
  explicit Manager(UI_ModalDriver* driver) { UI_NodeManager::Get(true)->SetModalDriver(driver); }
  ~Manager() { UI_NodeManager::Destroy(); }
};

// The identifier b is what the drawing test uses to find the button again.
boost::intrusive_ptr<ClosingDialog> SmallDialog() {
  boost::intrusive_ptr<ClosingDialog> dialog(new ClosingDialog());
  dialog->SetName(u"Title");
  boost::intrusive_ptr<UI_Button> button(new UI_Button());
  button->SetIdentifier("b");
  button->SetName(u"Press");
  button->SetDefault(true);
  dialog->ChildPushBack(button);
  return dialog;
}

TEST(ModalLoop, WithoutManagerOrActionsItClosesAsEscape) {
  // Holds only if no earlier test left a manager behind, which the destructor of Manager sees to.
  EXPECT_EQ(UI_NodeManager::Get(false), nullptr);
  auto dialog = SmallDialog();
  EXPECT_EQ(dialog->RunModal(), kResponseCancel);
  EXPECT_EQ(dialog->seen, kResponseCancel);
  StepDriver driver;
  Manager manager(&driver);
  // The same dialog runs a second time, now with a manager whose driver has no steps.
  EXPECT_EQ(dialog->RunModal(), kResponseCancel);
  EXPECT_EQ(UI_NodeManager::Get(false)->GetLastModalResponse(), kResponseCancel);
}

TEST(ModalLoop, ActionsThenPostedTasksThenTheEnd) {
  StepDriver driver;
  Manager manager(&driver);
  std::vector<std::string> order;
  auto dialog = SmallDialog();
  driver.steps.push_back([&](UI_Dialog&) {
    order.push_back("action 1");
    // Posted from inside an action, the task waits until that action returns and runs before the
    // next one is asked for.
    UI_NodeManager::Get(false)->PostTask([&] { order.push_back("task"); });
  });
  driver.steps.push_back([&](UI_Dialog& d) {
    order.push_back("action 2");
    d.EndModal(kResponseOK);
  });
  // The second action has already ended the run, so this step must not be reached.
  driver.steps.push_back([&](UI_Dialog&) { order.push_back("never"); });
  EXPECT_EQ(dialog->RunModal(), kResponseOK);
  EXPECT_EQ(dialog->seen, kResponseOK);
  EXPECT_EQ(order, (std::vector<std::string>{"action 1", "task", "action 2"}));
  EXPECT_FALSE(dialog->IsModalRunning());
}

TEST(ModalLoop, AnErrorInAHandlerEndsTheRunAndPropagates) {
  StepDriver driver;
  Manager manager(&driver);
  auto dialog = SmallDialog();
  driver.steps.push_back([](UI_Dialog&) { throw std::runtime_error("handler"); });
  EXPECT_THROW(dialog->RunModal(), std::runtime_error);
  // The exception must not leave the dialog marked as running.
  EXPECT_FALSE(dialog->IsModalRunning());
}

// A view that draws a frame of its own pixels, flipped, as a preview would.
class PixelView : public UI_SubView {
 public:
  std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 0, 255, 255};  // B G R A: blue over red
  bool UI_DrawsContent() const override { return true; }
  int draws = 0;
  void UI_Draw(zilui::draw::DrawContext& context) override {
    ++draws;
    const UI_RectF r = UI_GetLocalRectF(false);
    context.SaveState();
    // Together with the scale this maps y to height - y, so the image's first row lands at the
    // bottom. The state is saved and restored around it to keep the flip from reaching whatever is
    // drawn next.
    context.Translate(0, r.height);
    context.Scale(1, -1);
    const auto image = context.MakeImage(1, 2, 4, zilui::draw::kLayoutBGRA8, pixels.data());
    context.DrawImage(image, r, 1.0f);
    context.RestoreState();
  }
};

TEST(Renderer, DrawsWindowTextAndViewsWhereTheLayoutPutThem) {
  auto dialog = SmallDialog();
  // An empty area above the button for the view to be put in.
  boost::intrusive_ptr<UI_StaticImage> area(new UI_StaticImage());
  area->LayoutSpec().minWidth = 200;
  area->LayoutSpec().minHeight = 100;
  dialog->ChildPushBack(area);
  boost::intrusive_ptr<PixelView> view(new PixelView());
  dialog->ChildPushBack(view);
  dialog->Layout();
  // Set after Layout, which would otherwise assign a rectangle of its own to the view.
  view->UI_SetLocalRectF({20, 60, 10, 10});
  const zilui::draw::Picture& picture = dialog->Snapshot();
  const UI_RectF client = dialog->UI_GetLocalRectF(false);
  // The picture is larger than the client area: two pixels more in width, and the title bar plus
  // two in height.
  EXPECT_EQ(picture.Width(), static_cast<int>(client.width) + 2);
  EXPECT_EQ(picture.Height(), static_cast<int>(client.height) + UI_Dialog::kTitleHeight + 2);
  // Gives red, green and blue and leaves alpha out. There is no bounds check, so the coordinates
  // must lie inside the picture.
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = picture.Row(y) + x * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The view's first pixel row is the bottom of its picture.
  const int top = UI_Dialog::kTitleHeight + 60, left = 1 + 20;
  // The view is ten pixels high and its image has two rows, so each row covers five. Offsets 2 and
  // 8 stay clear of the border between them.
  EXPECT_EQ(pixel(left + 5, top + 2), (std::array<int, 3>{255, 0, 0})) << "red at the top";
  EXPECT_EQ(pixel(left + 5, top + 8), (std::array<int, 3>{0, 0, 255})) << "blue at the bottom";
  // The title and the button's caption are drawn in dark ink somewhere in their boxes.
  const auto inked = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (pixel(x, y)[0] < 80) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(8, 4, 60, UI_Dialog::kTitleHeight - 4));
  const UI_RectF button = dialog->FindNode("b")->RectInRoot();
  // The inset of 4 on each side keeps the button's edge from being taken for its caption.
  EXPECT_TRUE(inked(1 + static_cast<int>(button.x) + 4, UI_Dialog::kTitleHeight + static_cast<int>(button.y) + 4,
                    1 + static_cast<int>(button.Right()) - 4,
                    UI_Dialog::kTitleHeight + static_cast<int>(button.Bottom()) - 4));
  EXPECT_FALSE(inked(1 + 40, UI_Dialog::kTitleHeight + 60, 1 + 60, UI_Dialog::kTitleHeight + 70))
      << "beside the view, only the window's background";
}

// What a redraw of the marked rectangles draws is what a redraw of the whole window draws, and a view far
// from every change is not drawn again.
TEST(Renderer, RedrawingWhatIsMarkedGivesTheWholeWindowsPicture) {
  struct Change {
    const char* what;
    std::function<void(UI_StaticText&, UI_Slider&, PixelView&)> make;
  };
  const std::vector<Change> changes = {
      {"a longer text", [](UI_StaticText& text, UI_Slider&, PixelView&) { text.SetText(u"01:00:00:00 and more"); }},
      {"a shorter text", [](UI_StaticText& text, UI_Slider&, PixelView&) { text.SetText(u"1"); }},
      {"no text", [](UI_StaticText& text, UI_Slider&, PixelView&) { text.SetText(u""); }},
      {"a dragged slider", [](UI_StaticText&, UI_Slider& slider, PixelView&) { slider.UserDrag(0, 7, 2); }},
      {"a slider set from code", [](UI_StaticText&, UI_Slider& slider, PixelView&) { slider.SetValue(3); }},
      {"a view's new pixels",
       [](UI_StaticText&, UI_Slider&, PixelView& view) {
         view.pixels = {0, 255, 0, 255, 0, 0, 0, 255};
         // Writing to the pixels tells the dialog nothing; this call marks the view for redrawing.
         view.UI_Invalidate();
       }},
      {"all at once",
       [](UI_StaticText& text, UI_Slider& slider, PixelView& view) {
         text.SetText(u"01:00:00:07");
         slider.UserDrag(7, 1, 1);
         view.pixels = {9, 9, 9, 255, 200, 200, 200, 255};
         view.UI_Invalidate();
         // Asks for an update in the middle of the changes, before the test's own RedrawInvalid;
         // the final picture must come out the same.
         view.UI_UpdateNow(kUpdateAll);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // A fresh dialog for each change, so that no case starts from what an earlier one drew.
    auto dialog = SmallDialog();
    boost::intrusive_ptr<UI_StaticText> text(new UI_StaticText());
    text->SetText(u"01:00:00:00");
    dialog->ChildPushBack(text);
    boost::intrusive_ptr<UI_Slider> slider(new UI_Slider());
    slider->SetValueRange(0, 9);
    dialog->ChildPushBack(slider);
    boost::intrusive_ptr<UI_StaticImage> area(new UI_StaticImage());
    area->LayoutSpec().minWidth = 200;
    area->LayoutSpec().minHeight = 100;
    dialog->ChildPushBack(area);
    boost::intrusive_ptr<PixelView> view(new PixelView()), far(new PixelView());
    dialog->ChildPushBack(view);
    dialog->ChildPushBack(far);
    dialog->Layout();
    view->UI_SetLocalRectF({20, 60, 10, 10});
    // Spans 150 to 160 across, well away from the other view at 20 to 30, so no change here should
    // touch it.
    far->UI_SetLocalRectF({150, 70, 10, 10});
    dialog->SetFocus(slider.get());  // its focus mark moves with the thumb
    dialog->RedrawNow();
    // Taken after a full redraw, so any later increase comes from the partial one. It is compared
    // before Snapshot, which draws the whole window.
    const int farDraws = far->draws;
    change.make(*text, *slider, *view);
    dialog->RedrawInvalid();
    EXPECT_FALSE(dialog->NeedsRedraw());
    EXPECT_EQ(far->draws, farDraws) << "the view away from the change is drawn again";
    // A copy, because Snapshot draws again and a reference could show the new picture on both
    // sides of the comparison.
    const zilui::draw::Picture marked = dialog->LastDrawn();
    const zilui::draw::Picture& whole = dialog->Snapshot();
    ASSERT_EQ(marked.Width(), whole.Width());
    ASSERT_EQ(marked.Height(), whole.Height());
    int firstDifferentRow = -1;
    for (int y = 0; y < whole.Height() && firstDifferentRow < 0; ++y) {
      // Compares four bytes for each visible pixel, so any padding at the end of a row does not
      // matter.
      if (std::memcmp(marked.Row(y), whole.Row(y), static_cast<std::size_t>(whole.Width()) * 4) != 0) {
        firstDifferentRow = y;
      }
    }
    EXPECT_EQ(firstDifferentRow, -1);
  }
}

// An image drawn smaller than it is shows, in every device pixel, the average of the image area under the
// pixel, each sample weighted by the share of the pixel it covers; upright or flipped, the image's rows as
// long as their row bytes say, and only the drawn rectangle changes.
TEST(Renderer, AnImageDrawnSmallerAveragesTheAreaUnderEachPixel) {
  // 61 samples over 23 pixels and 29 over 11 are both about 2.65 to one, so many samples are split
  // between pixels. The 12 extra bytes make a row 256 bytes long rather than 244.
  constexpr int kImageWidth = 61, kImageHeight = 29, kRowBytes = kImageWidth * 4 + 12;
  constexpr int kLeft = 2, kTop = 1, kWidth = 23, kHeight = 11;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kRowBytes) * kImageHeight);
  // A fixed seed gives the same image on every run. The noise also fills the row padding, so a
  // reader that ignored the row bytes would show wrong colours.
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : image) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  // The area of image sample `s` (of `samples`) under device pixel `d` of a span of `span` pixels.
  const auto share = [](int d, int s, int samples, int span) {
    const double per = static_cast<double>(samples) / span;
    return std::max(0.0, std::min((d + 1) * per, s + 1.0) - std::max(d * per, static_cast<double>(s)));
  };
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "upright");
    zilui::draw::Picture picture(kLeft + kWidth + 3, kTop + kHeight + 2, {0.25f, 0.5f, 0.75f, 1});
    const zilui::draw::Picture before = picture;
    zilui::draw::DrawContext context(picture);
    // Maps y to 13 - y, which turns the rectangle from 1 to 12 onto itself, so the same pixels are
    // covered in both passes.
    if (flipped) context.SetTransform({1, -1, 0, 2 * kTop + kHeight});
    context.DrawImage(context.MakeImage(kImageWidth, kImageHeight, kRowBytes, zilui::draw::kLayoutBGRA8, image.data()),
                      {kLeft, kTop, kWidth, kHeight}, 1.0f);
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) {
        const std::uint8_t* shown = picture.Row(y) + x * 4;
        if (x < kLeft || x >= kLeft + kWidth || y < kTop || y >= kTop + kHeight) {
          ASSERT_EQ(std::memcmp(shown, before.Row(y) + x * 4, 4), 0) << x << "," << y;
          continue;
        }
        // When flipped, the picture row 1 shows the last device row, 10, and row 11 shows row 0.
        const int dx = x - kLeft, dy = flipped ? kTop + kHeight - 1 - y : y - kTop;
        double sum[3] = {0, 0, 0}, area = 0;
        for (int sy = 0; sy < kImageHeight; ++sy) {
          const double rowShare = share(dy, sy, kImageHeight, kHeight);
          for (int sx = 0; rowShare > 0 && sx < kImageWidth; ++sx) {
            const double w = rowShare * share(dx, sx, kImageWidth, kWidth);
            const std::uint8_t* p = image.data() + static_cast<std::size_t>(sy) * kRowBytes + sx * 4;
            for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
            area += w;
          }
        }
        // The picture is R, G, B, A; the image B, G, R, A.
        for (int c = 0; c < 3; ++c) {
          // Dividing by the summed weights, about 7 samples per pixel, gives the mean; the
          // tolerance of one step leaves room for rounding.
          EXPECT_NEAR(shown[c], sum[2 - c] / area, 1.0) << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(shown[3], 255);
      }
    }
  }
}

}  // namespace
