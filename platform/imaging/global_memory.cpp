/*
 * Implements the Win32 global memory calls on zero-filled byte vectors, each owned by a kernel
 * object in the process's handle table. Every call but the allocation first resolves its handle
 * and sets ERROR_INVALID_HANDLE when that fails. Locking hands out the vector's own storage and
 * counts the lock.
 */
#include "platform/imaging/global_memory.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/win/handles.h"
#include "platform/win/winerror.h"

namespace {

class CGlobalBlock : public platform::win::CKernelObject {
 public:
  std::vector<unsigned char> bytes;
  int locks = 0;
};

CGlobalBlock* Block(HGLOBAL h) { return platform::win::LookupHandle<CGlobalBlock>(h); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  (void)flags;  // blocks never move and always start zeroed
  auto block = std::make_unique<CGlobalBlock>();
  try {
    block->bytes.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return platform::win::RegisterHandle(std::move(block));
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  (void)flags;
  CGlobalBlock* b = Block(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  try {
    // Added bytes are zero. If the allocation fails, the old contents and the handle stay valid.
    b->bytes.resize(bytes, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

LPVOID GlobalLock(HGLOBAL h) {
  CGlobalBlock* b = Block(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++b->locks;
  // A zero-length block still locks to a valid pointer.
  if (b->bytes.empty()) b->bytes.reserve(1);
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL h) {
  CGlobalBlock* b = Block(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->locks > 0) --b->locks;
  // FALSE also reports a bad handle, so the cleared error marks success: after two locks, the
  // first unlock returns TRUE and the second FALSE with NO_ERROR.
  SetLastError(NO_ERROR);
  return b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL h) {
  CGlobalBlock* b = Block(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL h) {
  if (!Block(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  CloseHandle(h);
  return nullptr;
}
