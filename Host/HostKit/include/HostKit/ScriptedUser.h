// The person in front of the host's dialogs, played from a script of actions:
//   slide ID V           drag a slider (or a number field) to V
//   slide ID A..B N      drag it from A to B in N interactive steps
//   type ID TEXT         type TEXT into a number field and confirm
//   pick ID N            choose item N (from 0) of a popup; pick ID 'text' chooses it by its text
//   click ID             press a button
//   key enter|escape     press Enter (the default button) or Escape (close, cancelled)
//   snap FILE            save a picture of the dialog as it is now
// Actions are separated by ';' or new lines. An action on a missing, hidden or disabled control or item
// fails the script, and the dialog closes as cancelled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zilui/draw/Picture.h>
#include <zilui/ui/UI_Dialog.h>

namespace HostKit {

class ActionScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UserAction {
  enum class Verb { kSlide, kType, kPick, kClick, kKey, kSnap };
  Verb verb = Verb::kClick;
  std::string target;  // control identifier, key name or file
  std::string text;    // typed text, or the item text of a pick by text
  double from = 0;
  double to = 0;
  int steps = 1;
  bool hasFrom = false;
  int item = -1;       // pick by position
  std::string source;  // the action as written, for messages
};

// Throws ActionScriptError naming the faulty action.
std::vector<UserAction> ParseUserActions(std::string_view script);

// Writes a picture to a file; throws std::runtime_error when it cannot.
using SnapshotWriter = std::function<void(const zilui::draw::Picture&, const std::filesystem::path&)>;

class ScriptedUser : public zilui::ui::UI_ModalDriver {
 public:
  ScriptedUser(std::vector<UserAction> actions, SnapshotWriter writer);

  bool PerformNextAction(zilui::ui::UI_Dialog& dialog) override;

  // Why the script failed, or empty.
  const std::string& Failure() const { return mFailure; }
  std::size_t Performed() const { return mNext; }
  bool Finished() const { return mNext == mActions.size(); }

 private:
  void Perform(const UserAction& action, zilui::ui::UI_Dialog& dialog);

  std::vector<UserAction> mActions;
  SnapshotWriter mWriter;
  std::size_t mNext = 0;
  std::string mFailure;
};

// The host's UI for as long as it lives: the toolkit's manager made, `user` acting in every modal dialog.
class UiSession {
 public:
  explicit UiSession(zilui::ui::UI_ModalDriver* user);
  ~UiSession();
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;
};

}  // namespace HostKit
