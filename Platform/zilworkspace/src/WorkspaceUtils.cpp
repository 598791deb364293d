/*
 * Keeps one counted pointer to the main window behind a mutex; callers get their own reference,
 * and the window stays alive here until replaced or cleared.
 */
#include <zilworkspace/workspace/WorkspaceUtils.h>

#include <mutex>

namespace zilworkspace::workspace {
namespace {

std::mutex sMutex;
zilui::ui::UI_NodePtr sMainWindow;

}  // namespace

zilui::ui::UI_NodePtr WorkspaceUtils::FindMainTopLevelWindow() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sMainWindow;
}

void WorkspaceUtils::SetMainTopLevelWindow(zilui::ui::UI_NodePtr window) {
  std::lock_guard<std::mutex> lock(sMutex);
  sMainWindow = std::move(window);
}

}  // namespace zilworkspace::workspace
