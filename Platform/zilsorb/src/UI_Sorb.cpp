/*
 * Runs a dialog from its script: parse, check the name, build the nodes, let the derived class
 * fill them in, show, and drop the view. Lookups by identifier work only between the build and
 * Destruction; outside that span they return null.
 */
#include <zilsorb/UI_Sorb.h>

#include <zilsorb/SorbScript.h>

namespace zilsorb {

void UI_SorbDialog::HandlePostClosed(int& response) {
  // Both the pointer and the function it holds may be empty, and calling an empty boost::function
  // throws. The returned bool is ignored.
  if (mPostClosed && *mPostClosed) (void)(*mPostClosed)(response);
}

UI_Sorb::UI_Sorb(BXT::String name, zilui::ui::UI_DrawSupplier* drawSupplier, zilui::ui::UI_NodePtr parent)
    : mName(std::move(name)), mDrawSupplier(drawSupplier), mParent(std::move(parent)) {}

UI_Sorb::~UI_Sorb() = default;

void UI_Sorb::Initialize() {}

void UI_Sorb::Destruction() { mView.reset(); }

void UI_Sorb::InstallPostCloseHandler() {}

std::istream* UI_Sorb::GetLayoutStream() { return nullptr; }

void UI_Sorb::ParseSorbScript(std::istream& stream, bool buildOnly) {
  const SorbLayout layout = ParseSorbLayout(stream);
  if (BXT::MakeString(layout.name) != mName) {
    throw SorbSyntaxError(1, 1,
                          "the script's layout is '" + layout.name + "', not '" + BXT::MakeStdString(mName) + "'");
  }
  mView = BuildSorbTree(layout.view);
  // The cast holds because BuildSorbTree refuses a view that is not a zil_dialog.
  auto* dialog = static_cast<zilui::ui::UI_Dialog*>(mView.get());
  // Laid out before Initialize, so that it finds every node in its place, and again before it is shown,
  // for the texts and values Initialize changed.
  dialog->Layout();
  Initialize();
  InstallPostCloseHandler();
  dialog->Layout();
  // The view stays in place here.
  if (buildOnly) return;
  (void)dialog->RunModal();
  Destruction();
}

zilui::ui::UI_NodePtr UI_Sorb::GetUINodePtr(const std::string& identifier, bool deep) const {
  if (!mView) return nullptr;
  if (deep) return mView->FindNode(identifier);
  for (const zilui::ui::UI_NodePtr& child : mView->Children()) {
    if (child->GetIdentifier() == identifier) return child;
  }
  return nullptr;
}

}  // namespace zilsorb
