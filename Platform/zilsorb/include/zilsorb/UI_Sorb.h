// A dialog built from a layout script. Derive, find the controls by identifier in Initialize, and run it
// with ParseSorbScript, which returns once the dialog has closed.
#pragma once

#include <istream>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <BXTFoundation/String.h>
#include <zilui/ui/UI_Dialog.h>
#include <zilui/ui/UI_NodeManager.h>

namespace zilsorb {

// The view of a `zil_dialog` layout.
class UI_SorbDialog : public zilui::ui::UI_Dialog {
 public:
  // Called with the response once the dialog has closed; the response ends as the function leaves it.
  using PostClosedFnx = boost::shared_ptr<boost::function<bool(int&)>>;
  void SetOnHandlePostClosedFnx(PostClosedFnx fnx) { mPostClosed = std::move(fnx); }

 protected:
  void HandlePostClosed(int& response) override;

 private:
  PostClosedFnx mPostClosed;
};

class UI_Sorb {
 public:
  UI_Sorb(BXT::String name, zilui::ui::UI_DrawSupplier* drawSupplier, zilui::ui::UI_NodePtr parent);
  virtual ~UI_Sorb();
  UI_Sorb(const UI_Sorb&) = delete;
  UI_Sorb& operator=(const UI_Sorb&) = delete;

  // After the controls exist and before the dialog is shown.
  virtual void Initialize();
  // After the modal run: the window goes away.
  virtual void Destruction();
  virtual void InstallPostCloseHandler();
  // The script, when a derived dialog keeps its own; this base keeps none.
  virtual std::istream* GetLayoutStream();

  // Builds the dialog from the script's layout of this dialog's name, initialises it, installs the close
  // handler, lays it out and runs it modally; returns after it has closed. With `buildOnly` it returns
  // before the modal run. Throws SorbSyntaxError for a faulty script.
  void ParseSorbScript(std::istream& stream, bool buildOnly);

  const BXT::String& GetName() const { return mName; }
  zilui::ui::UI_NodePtr GetView() const { return mView; }
  // The node with the identifier: in the whole tree when `deep`, else among the view's children; or null.
  zilui::ui::UI_NodePtr GetUINodePtr(const std::string& identifier, bool deep) const;
  zilui::ui::UI_DrawSupplier* GetDrawSupplier() const { return mDrawSupplier; }

 private:
  BXT::String mName;
  zilui::ui::UI_DrawSupplier* mDrawSupplier;
  zilui::ui::UI_NodePtr mParent;
  zilui::ui::UI_NodePtr mView;
};

}  // namespace zilsorb
