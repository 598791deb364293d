// The host's workspace: its main window, when it has made one.
#pragma once

#include <zilui/ui/UI_Node.h>

namespace zilworkspace::workspace {

class WorkspaceUtils {
 public:
  // The host's main top-level window, or null when the host made none (a program without windows).
  static zilui::ui::UI_NodePtr FindMainTopLevelWindow();
  // The host sets (or clears) its main window.
  static void SetMainTopLevelWindow(zilui::ui::UI_NodePtr window);
};

}  // namespace zilworkspace::workspace
