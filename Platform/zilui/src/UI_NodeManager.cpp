/*
 * Holds one manager for the process, made on demand, and a first-in, first-out queue of tasks,
 * each behind its own mutex. Tasks can be posted before a manager exists, and Destroy drops those
 * still waiting.
 */
#include <zilui/ui/UI_NodeManager.h>

#include <deque>
#include <memory>
#include <mutex>

#include <zilui/draw/DrawContext.h>

#include "GlyphAtlas.h"

namespace zilui::ui {
namespace {

std::mutex sManagerMutex;
std::unique_ptr<UI_NodeManager> sManager;

std::mutex sTaskMutex;
std::deque<boost::function<void()>> sTasks;

}  // namespace

int UI_DrawSupplier::TextWidth(std::u16string_view text) const { return draw::DrawContext::TextWidth(text); }

int UI_DrawSupplier::LineHeight() const { return draw::kUIFont.lineHeight; }

UI_NodeManager* UI_NodeManager::Get(bool create) {
  std::lock_guard<std::mutex> lock(sManagerMutex);
  if (!sManager && create) sManager.reset(new UI_NodeManager());
  return sManager.get();
}

void UI_NodeManager::Destroy() {
  std::lock_guard<std::mutex> lock(sManagerMutex);
  sManager.reset();
  std::lock_guard<std::mutex> tasks(sTaskMutex);
  sTasks.clear();
}

void UI_NodeManager::PostTask(boost::function<void()> task) {
  std::lock_guard<std::mutex> lock(sTaskMutex);
  sTasks.push_back(std::move(task));
}

bool UI_NodeManager::RunPostedTasks() {
  bool ran = false;
  for (;;) {
    boost::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(sTaskMutex);
      if (sTasks.empty()) return ran;
      // The task leaves the queue under the lock but runs after it is released, so it can call
      // PostTask without deadlock. What it posts runs in this same call.
      task = std::move(sTasks.front());
      sTasks.pop_front();
    }
    ran = true;
    if (task) task();
  }
}

}  // namespace zilui::ui
