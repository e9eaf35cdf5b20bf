/*
 * Keeps one process-wide delete question behind a lock and puts it to deletions; with none
 * installed, or nothing to delete, the answer is yes.
 */
#include "platform/fs/delete_question.h"

#include <mutex>

#include "platform/fs/path_map.h"

namespace platform::fs {
namespace {

std::mutex g_lock;
DeleteQuestion g_question;

}  // namespace

void SetDeleteQuestion(DeleteQuestion question) {
  std::lock_guard guard(g_lock);
  g_question = std::move(question);
}

namespace detail {

bool ConfirmDelete(const std::vector<std::string>& posixItems, bool forGood) {
  DeleteQuestion question;
  {
    std::lock_guard guard(g_lock);
    // The question runs on a copy, outside the lock, so it may call SetDeleteQuestion without
    // deadlocking.
    question = g_question;
  }
  if (!question || posixItems.empty()) return true;
  std::vector<std::string> items;
  items.reserve(posixItems.size());
  for (const std::string& posix : posixItems) {
    std::string windows;
    items.push_back(ToWindowsPath(posix, windows) ? windows : posix);
  }
  return question(items, forGood);
}

}  // namespace detail
}  // namespace platform::fs
