// The toolkit's process-wide manager, made by the host when it starts its UI. Code that shows UI asks for
// it with Get(false) and shows nothing when the host made none.
#pragma once

#include <string_view>

#include <boost/function.hpp>

namespace zilui::ui {

class UI_ModalDriver;

// What draws text and images for the dialogs of the process; the toolkit's one is the UI font.
class UI_DrawSupplier {
 public:
  virtual ~UI_DrawSupplier() = default;
  virtual int TextWidth(std::u16string_view text) const;
  virtual int LineHeight() const;
};

class UI_NodeManager {
 public:
  // The manager, made first when `create` is true (the host does that); null when there is none.
  static UI_NodeManager* Get(bool create);
  // The host ends its UI.
  static void Destroy();

  UI_DrawSupplier* GetDefaultDrawSupplier() { return &mDrawSupplier; }

  // Who acts in modal runs; null: nobody, a modal dialog closes as cancelled at once.
  void SetModalDriver(UI_ModalDriver* driver) { mDriver = driver; }
  UI_ModalDriver* GetModalDriver() const { return mDriver; }

  // How the last modal run of the process ended (its response), or -1 when none has run.
  int GetLastModalResponse() const { return mLastResponse; }
  void SetLastModalResponse(int response) { mLastResponse = response; }

  // Work for the UI thread's loop, from any thread.
  void PostTask(boost::function<void()> task);
  // Runs the posted tasks (those posted meanwhile too); true when any ran.
  bool RunPostedTasks();

 private:
  UI_NodeManager() = default;
  UI_DrawSupplier mDrawSupplier;
  UI_ModalDriver* mDriver = nullptr;
  int mLastResponse = -1;
};

}  // namespace zilui::ui
