/*
 * Implements the key, value and enumeration calls on top of a hive store. A call first turns its
 * handle into a hive, a path of folded names and access rights, then passes a callback to ReadHive
 * or WriteHive, which walks that path again from the root. No tree pointer outlives a callback,
 * because the store may replace the whole tree whenever the hive's file has changed. Write
 * callbacks report through persistentChange whether the file must be saved. The store holds a
 * non-recursive mutex while a callback runs, so a callback must not call back into the same hive.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/store.h"
#include "platform/win/handles.h"

namespace platform::registry {
namespace {

// An open key: the hive and the path of comparison keys from its root. A key
// deleted while open is reported as ERROR_KEY_DELETED; one created again
// under the same name is reached again.
class CRegKeyHandle : public win::CKernelObject {
 public:
  HiveId hive = HiveId::CurrentUser;
  std::vector<std::string> path;
  // Rights as requested at opening; later calls test these bits, and nothing is stored on the key
  // itself.
  REGSAM access = 0;
};

// A handle's contents copied out, so the rest of a call no longer depends on the handle object. An
// empty path means the hive's root.
struct KeyRef {
  HiveId hive = HiveId::CurrentUser;
  std::vector<std::string> path;
  REGSAM access = 0;
  bool predefined = false;
};

LONG Resolve(HKEY hKey, KeyRef& ref) {
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) {
    ref.hive = hKey == HKEY_CLASSES_ROOT   ? HiveId::ClassesRoot
               : hKey == HKEY_CURRENT_USER ? HiveId::CurrentUser
                                           : HiveId::LocalMachine;
    // Predefined keys carry full access and keep the empty path, so they need no handle object.
    ref.access = KEY_ALL_ACCESS;
    ref.predefined = true;
    return ERROR_SUCCESS;
  }
  auto* key = win::LookupHandle<CRegKeyHandle>(reinterpret_cast<HANDLE>(hKey));
  if (!key) return ERROR_INVALID_HANDLE;
  ref.hive = key->hive;
  ref.path = key->path;
  ref.access = key->access;
  return ERROR_SUCCESS;
}

// Key is deduced as const RegKey in read callbacks and RegKey in write callbacks. An empty path
// yields the root itself; the first missing component yields null. The path must already be
// folded.
template <typename Key>
Key* Walk(Key& root, const std::vector<std::string>& path) {
  Key* key = &root;
  for (const auto& fold : path) {
    key = key->FindSubkey(fold);
    if (!key) return nullptr;
  }
  return key;
}

std::vector<std::string> Folds(const std::vector<std::string>& names) {
  std::vector<std::string> folds;
  for (const auto& n : names) folds.push_back(FoldName(n));
  return folds;
}

HKEY NewHandle(HiveId hive, std::vector<std::string> path, REGSAM access) {
  auto key = std::make_unique<CRegKeyHandle>();
  key->hive = hive;
  key->path = std::move(path);
  key->access = access;
  return reinterpret_cast<HKEY>(win::RegisterHandle(std::move(key)));
}

// A null name and an empty one are treated alike: the unnamed value, or hKey itself where a
// sub-key is expected.
std::string NameOf(LPCSTR name) { return name ? name : ""; }

// Copies a name and its NUL into a buffer of *size characters; on success
// *size is the name's length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  // The size passed in counts the NUL, the size handed back does not: "Run" needs 4 on entry and
  // returns 3. When the buffer is too small, *size is left unchanged.
  if (*size < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Hands out a value's type and data the way RegQueryValueEx does.
LONG CopyData(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  // The type is written before the size check, so a caller that gets ERROR_MORE_DATA has it too.
  if (type) *type = v.type;
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(v.data.size());
  // With null data this test is skipped and only the size is reported. With 4 bytes stored and
  // *size 2, nothing is copied and *size becomes 4.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace platform::registry

using namespace platform::registry;

LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  std::vector<std::string> path = ref.path;
  for (auto& fold : Folds(SplitKeyPath(NameOf(lpSubKey)))) path.push_back(std::move(fold));
  LONG rc = ReadHive(ref.hive, [&](const RegKey& root) -> LONG {
    // The handle's own key is checked first, to tell a stale handle from a sub-key that does not
    // exist.
    if (!Walk(root, ref.path)) return ERROR_KEY_DELETED;
    return Walk(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (rc == ERROR_SUCCESS) *phkResult = NewHandle(ref.hive, std::move(path), samDesired);
  return rc;
}

LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  bool makeVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
  std::vector<std::string> names = SplitKeyPath(NameOf(lpSubKey));
  std::vector<std::string> path = ref.path;
  // A deeper key could not be stored: the hive file would be refused as
  // damaged when it is read again.
  if (path.size() + names.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  // The write path is used even if the key turns out to exist, so that looking and creating happen
  // under one lock. Merely opening leaves persistentChange false, and the file is not rewritten.
  LONG rc = WriteHive(ref.hive, [&](RegKey& root, bool& persistentChange) -> LONG {
    RegKey* key = Walk(root, ref.path);
    if (!key) return ERROR_KEY_DELETED;
    // Names stay in their given case here because AddSubkey stores that spelling, while lookups
    // and the handle's path use the folded form. With no names the loop is skipped and hKey's key
    // is opened again.
    for (const auto& name : names) {
      std::string fold = FoldName(name);
      RegKey* next = key->FindSubkey(fold);
      if (!next) {
        // The right is needed only when something must be created. Both refusals can occur only
        // before the first AddSubkey, since everything below a new key is new and shares its
        // volatility; a failed call therefore leaves no partial path in memory.
        if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        if (key->isVolatile && !makeVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
        next = key->AddSubkey(name, makeVolatile);
        disposition = REG_CREATED_NEW_KEY;
        if (!makeVolatile) persistentChange = true;
      }
      key = next;
      path.push_back(fold);
    }
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *phkResult = NewHandle(ref.hive, std::move(path), samDesired);
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  // Predefined keys are constants without a registered object, so closing them succeeds and does
  // nothing.
  if (!ref.predefined) CloseHandle(reinterpret_cast<HANDLE>(hKey));
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Null data with a zero size is accepted and stores an empty value.
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  RegValue value;
  value.name = NameOf(lpValueName);
  value.fold = FoldName(value.name);
  value.type = dwType;
  if (cbData) value.data.assign(lpData, lpData + cbData);
  return WriteHive(ref.hive, [&](RegKey& root, bool& persistentChange) -> LONG {
    RegKey* key = Walk(root, ref.path);
    if (!key) return ERROR_KEY_DELETED;
    if (RegValue* old = key->FindValue(value.fold)) {
      // Writing an identical value returns with persistentChange still false, which spares a
      // rewrite of the file.
      if (old->type == value.type && old->data == value.data) return ERROR_SUCCESS;
      old->type = value.type;
      old->data = std::move(value.data);
    } else {
      // New values go to the end, which keeps creation order for RegEnumValue. Overwriting above
      // keeps the value's position and the spelling of its name.
      key->values.push_back(std::move(value));
    }
    persistentChange = !key->isVolatile;
    return ERROR_SUCCESS;
  });
}

namespace {

// Runs `body` on the key behind hKey with the hive held for reading, once the
// handle is known to carry `access` and the key still exists.
template <class Body>
LONG ReadKey(HKEY hKey, REGSAM access, Body&& body) {
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  // One shared bit is enough to pass, so `access` should be a single right; a combined mask would
  // be satisfied by any one of its bits.
  if (!(ref.access & access)) return ERROR_ACCESS_DENIED;
  return ReadHive(ref.hive, [&](const RegKey& root) -> LONG {
    const RegKey* key = Walk(root, ref.path);
    if (!key) return ERROR_KEY_DELETED;
    return body(*key);
  });
}

}  // namespace

LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
  std::string fold = FoldName(NameOf(lpValueName));
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](const RegKey& key) -> LONG {
    const RegValue* v = key.FindValue(fold);
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, lpType, lpData, lpcbData);
  });
}

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName) {
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string fold = FoldName(NameOf(lpValueName));
  return WriteHive(ref.hive, [&](RegKey& root, bool& persistentChange) -> LONG {
    RegKey* key = Walk(root, ref.path);
    if (!key) return ERROR_KEY_DELETED;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (it->fold == fold) {
        // The erase invalidates the iterator, so the loop must be left at once.
        key->values.erase(it);
        persistentChange = !key->isVolatile;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Deletes the key at ref.path + sub (an empty sub names hKey itself).
// `tree`: with everything below it; else only a key without subkeys.
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool tree) {
  KeyRef ref;
  if (LONG rc = Resolve(hKey, ref)) return rc;
  std::vector<std::string> path = ref.path;
  for (auto& fold : Folds(SplitKeyPath(NameOf(lpSubKey)))) path.push_back(std::move(fold));
  // True when the sub-key adds no components to the handle's path. RegDeleteKey never sets it, so
  // an empty sub-key there removes hKey's own key.
  bool emptyOnly = tree && path.size() == ref.path.size();
  return WriteHive(ref.hive, [&](RegKey& root, bool& persistentChange) -> LONG {
    RegKey* key = Walk(root, path);
    // If the handle's key still exists, only the sub-key is missing; otherwise the handle itself
    // is stale.
    if (!key) return Walk(root, ref.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (emptyOnly) {
      // The key stays; its values go, and every subkey with all below it.
      persistentChange = !key->isVolatile && (!key->values.empty() || !key->subkeys.empty());
      // The flag is computed before clearing, since afterwards both lists are empty and the change
      // would go unsaved.
      key->values.clear();
      key->subkeys.clear();
      return ERROR_SUCCESS;
    }
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    if (!tree && !key->subkeys.empty()) return ERROR_ACCESS_DENIED;
    // The root was refused above, so the path has a last component to cut off. For {"software",
    // "app"} the parent path is {"software"} and "app" is removed from it.
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    persistentChange = !key->isVolatile;
    // The parent was passed on the way to the key, so this walk cannot return null. The volatile
    // flag is read beforehand because `key` must not be used after the removal.
    Walk(root, parentPath)->RemoveSubkey(path.back());
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey) {
  // Null is refused here, whereas RegDeleteTree takes it to mean hKey itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(hKey, lpSubKey, false);
}

LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                  LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](const RegKey& key) -> LONG {
    // The index is a position in the current list, so keys added or deleted between calls shift
    // later entries.
    if (dwIndex >= key.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    // The name is copied first; if that fails, the class and time outputs stay untouched.
    if (LONG rc = CopyName(key.subkeys[dwIndex]->name, lpName, lpcchName)) return rc;
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME();
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](const RegKey& key) -> LONG {
    if (dwIndex >= key.values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = key.values[dwIndex];
    if (LONG rc = CopyName(v.name, lpValueName, lpcchValueName)) return rc;
    // This can still fail after the name was copied, and *lpcchValueName then already holds the
    // length. After "Path" it is 4, so a retry must set it back to at least 5.
    return CopyData(v, lpType, lpData, lpcbData);
  });
}

LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                     LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](const RegKey& key) -> LONG {
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    // Name lengths exclude the NUL: a longest name of 8 means RegEnumKeyEx needs a buffer of 9.
    // Without entries the maxima stay 0.
    for (const auto& sub : key.subkeys) maxSub = std::max<DWORD>(maxSub, sub->name.size());
    for (const auto& v : key.values) {
      maxName = std::max<DWORD>(maxName, v.name.size());
      maxData = std::max<DWORD>(maxData, v.data.size());
    }
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key.subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(key.values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME();
    return ERROR_SUCCESS;
  });
}
