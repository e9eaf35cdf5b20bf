#include "platform/win/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/win/winerror.h"

namespace platform::win {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::unique_ptr<CKernelObject>> objects;
  // Handle values step by 4 as Windows' do and are never reused while the
  // process runs, so a stale handle can never reach a newer object.
  std::uintptr_t next = 0x1000;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

HANDLE RegisterHandle(std::unique_ptr<CKernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

CKernelObject* LookupHandleObject(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second.get();
}

}  // namespace platform::win

BOOL CloseHandle(HANDLE handle) {
  using namespace platform::win;
  std::unique_ptr<CKernelObject> victim;
  {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    victim = std::move(it->second);
    table.objects.erase(it);
  }
  // Destroyed outside the table lock: an object's destructor may close
  // further handles.
  victim.reset();
  return TRUE;
}
