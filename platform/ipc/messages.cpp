// Registered window messages: a per-process table of names. Numbers are
// handed out in registration order from 0xC000; two processes may give one
// name different numbers, which is why messages between processes carry the
// name.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/wire.h"

namespace platform::ipc {
namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

struct MessageTable {
  std::mutex lock;
  std::unordered_map<std::string, UINT> byFoldedName;
  std::vector<std::string> names;  // index = number - 0xC000; first spelling
};

MessageTable& Table() {
  static MessageTable* table = new MessageTable;  // used until the very end
  return *table;
}

}  // namespace

std::string RegisteredMessageName(UINT message) {
  if (message < kFirstRegistered || message > kLastRegistered) return {};
  MessageTable& table = Table();
  std::lock_guard guard(table.lock);
  std::size_t index = message - kFirstRegistered;
  return index < table.names.size() ? table.names[index] : std::string();
}

UINT FindRegisteredMessage(const std::string& name) {
  MessageTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.byFoldedName.find(detail::FoldCaseCp932(name));
  return it == table.byFoldedName.end() ? 0 : it->second;
}

}  // namespace platform::ipc

UINT RegisterWindowMessage(LPCSTR name) {
  using namespace platform::ipc;
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text(name);
  if (text.size() > wire::kMaxNameLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  MessageTable& table = Table();
  std::lock_guard guard(table.lock);
  std::string folded = detail::FoldCaseCp932(text);
  if (auto it = table.byFoldedName.find(folded); it != table.byFoldedName.end()) return it->second;
  if (table.names.size() > kLastRegistered - kFirstRegistered) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT number = kFirstRegistered + static_cast<UINT>(table.names.size());
  table.names.push_back(text);
  table.byFoldedName.emplace(std::move(folded), number);
  return number;
}
