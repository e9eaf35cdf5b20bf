/*
 * Saves component properties, and on request a window's place, in the registry under the current
 * user and loads them back. Each TProp ties one component property to a section and a key, and the
 * TProps list that owns it keeps those pairs distinct. TCustomSaveProps walks the list in Load and
 * Save and leaves the storage to TRegSaveProps, which does the reads and writes on one shared open
 * key. Begin and End calls must pair up, since their count decides when that key is closed.
 */
#include "webviewer/prop_store.h"

#include <cstdio>
#include <cstring>

#include "common/sjis_text.h"
#include "platform/registry/registry.h"

namespace {

std::string g_applicationTitle;

// Section and key names count as equal regardless of case, as registry names do. In Shift-JIS the
// second byte of a character can equal an ASCII capital, so lowering byte by byte could turn one
// character into another.
bool SameNoCase(const std::string& a, const std::string& b) {
  return MakeLowerSjis(a) == MakeLowerSjis(b);
}

std::string FormatMessage2(const char* format, const std::string& a, const std::string& b) {
  std::string text(format);
  const size_t first = text.find("%s");
  if (first != std::string::npos) text.replace(first, 2, a);
  // The second search starts behind the inserted text, so a "%s" inside the section name is not
  // mistaken for the placeholder of the key name.
  const size_t second = text.find("%s", first == std::string::npos ? 0 : first + a.size());
  if (second != std::string::npos) text.replace(second, 2, b);
  return text;
}

}  // namespace

void SetSavePropsApplicationTitle(const std::string& title) { g_applicationTitle = title; }

// ---- TComponent ----

const TPropInfo* TComponent::FindProperty(const std::string& name) const {
  for (const auto& p : m_props) {
    if (SameNoCase(p.Name, name)) return &p;
  }
  return nullptr;
}

// ---- TProp ----

void TProp::SetCompo(TComponent* compo) {
  m_compo = compo;
  // A property name the new component does not have is dropped. With a null component the name is
  // kept, and the item is just unusable until it gets a component again.
  if (compo && !m_propName.empty() && !compo->FindProperty(m_propName)) m_propName.clear();
  UpdateStorage();
}

void TProp::SetPropName(const std::string& name) {
  if (name == m_propName) return;
  m_propName = name;
  UpdateStorage();
}

void TProp::SetSectionName(const std::string& name) {
  if (name == m_sectionName) return;
  m_sectionName = name;
  UpdateStorage();
}

void TProp::SetKeyName(const std::string& name) {
  if (name == m_keyName) return;
  m_keyName = name;
  UpdateStorage();
}

void TProp::SetEnabled(bool enabled) {
  m_enabled = enabled;
  UpdateStorage();
}

// The owner is not copied: the item stays in its own list and its key is worked out anew there. A
// copy of an item in the same list therefore gets a numbered key instead of sharing the
// original's.
void TProp::Assign(const TProp& other) {
  m_compo = other.m_compo;
  m_propName = other.m_propName;
  m_sectionName = other.m_sectionName;
  m_keyName = other.m_keyName;
  m_enabled = other.m_enabled;
  UpdateStorage();
}

bool TProp::IsUsable() const {
  // Load and Save dereference the component and the result of FindProperty without a further test,
  // so they must skip items for which this is false.
  return m_compo && !m_propName.empty() && m_enabled && m_compo->FindProperty(m_propName);
}

// The section set by hand wins, then the component's name, then its class name. Components without
// a name but of one class thus share a section, and their keys are kept apart by number.
std::string TProp::ResolvedSection() const {
  if (!m_sectionName.empty()) return m_sectionName;
  if (!m_compo) return std::string();
  return m_compo->Name().empty() ? m_compo->ClassName() : m_compo->Name();
}

std::string TProp::ResolvedKey() const {
  // The effective key exists only after UpdateStorage accepted the item; the other two are the
  // fallback for an item that has none.
  if (!m_effectiveKey.empty()) return m_effectiveKey;
  if (!m_keyName.empty()) return m_keyName;
  return m_propName;
}

std::string TProp::DisplayName() const {
  if (!m_compo || m_compo->Name().empty() || m_propName.empty()) return "TProp";
  return m_compo->Name() + "." + m_propName;
}

// Works out the kind and the final key from the current settings, so each setter that changes one
// of them must end here. Only this item is updated: the others keep the numbers they have. The
// order in which items are set up therefore decides their keys, and a program must keep that order
// between runs to find its values again.
void TProp::UpdateStorage() {
  m_effectiveKey.clear();
  m_kind = vkNone;
  if (!IsUsable()) return;
  const TPropInfo* info = m_compo->FindProperty(m_propName);
  m_kind = info->Kind;
  if (m_kind == vkNone) return;
  const std::string section = ResolvedSection();
  const std::string base = m_keyName.empty() ? m_propName : m_keyName;
  std::string key = base;
  // Numbers are tried until the pair is free. If "Caption" and "Caption1" are taken in the
  // section, n = 1 gives "Caption1", which clashes, and n = 2 gives "Caption2", which is kept. An
  // item without an owner takes the base name untested.
  for (int n = 1; m_owner && !m_owner->IsUniqueKey(this, section, key); ++n) {
    key = base + std::to_string(n);
  }
  m_effectiveKey = key;
}

// ---- TProps ----

TProp& TProps::Add() {
  // The items are held by pointer, so the returned reference stays valid when later calls make the
  // vector grow.
  m_items.push_back(std::make_unique<TProp>(this));
  return *m_items.back();
}

bool TProps::IsUniqueKey(const TProp* item, const std::string& section,
                         const std::string& key) const {
  for (const auto& other : m_items) {
    // The item itself is left out, or it would clash with its own key. Items that are not stored
    // reserve no name.
    if (other.get() == item || !other->IsUsable() || other->Kind() == vkNone) continue;
    if (SameNoCase(other->ResolvedSection(), section) && SameNoCase(other->ResolvedKey(), key)) {
      return false;
    }
  }
  return true;
}

// Must be called while the component still exists: the items hold a bare pointer to it and would
// follow it at the next IsUsable. The items stay in the list, unused.
void TProps::ComponentRemoved(TComponent* compo) {
  for (auto& item : m_items) {
    if (item->Compo() == compo) item->SetCompo(nullptr);
  }
}

// ---- TCustomSaveProps ----

TCustomSaveProps::~TCustomSaveProps() = default;

void TCustomSaveProps::SetRestorePlacement(int kinds) {
  // Only switching the restoring on needs a window; other flags without rkEnabled are accepted and
  // have no effect yet.
  if ((kinds & rkEnabled) && !m_ownerWindow) {
    throw ESavePropsError("Owner が TForm でないと設定できません");
  }
  m_restorePlacement = kinds;
}

void TCustomSaveProps::CheckDuplicateKey(const std::string& section, const std::string& key) {
  // Save writes one value for each item under the key UpdateStorage chose, so the search through
  // the list is left out there. It serves writes made directly by callers.
  if (m_saving) return;
  int count = 0;
  for (size_t i = 0; i < Props.Count(); ++i) {
    TProp& item = Props[i];
    if (!item.IsUsable() || item.Kind() == vkNone) continue;
    if (SameNoCase(item.ResolvedSection(), section) && SameNoCase(item.ResolvedKey(), key)) {
      ++count;
    }
  }
  // One match is the item that owns the pair, and none means the pair belongs to no item; both may
  // be written.
  if (count > 1) {
    throw ESavePropsError(
        FormatMessage2("セクション名 %s とキー名 %s の組み合わせが重複しています", section, key));
  }
}

void TCustomSaveProps::LoadItem(TProp& item) {
  const std::string section = item.ResolvedSection();
  const std::string key = item.ResolvedKey();
  const TPropInfo* info = item.Compo()->FindProperty(item.PropName());
  switch (item.Kind()) {
    case vkOrdinal:
      // The test for existence comes first because ReadInteger gives 0 for a missing value.
      // Without it, a first run would overwrite the property's default with 0.
      if (ValueExists(section, key)) info->Set(static_cast<long long>(ReadInteger(section, key)));
      break;
    case vkString:
      if (ValueExists(section, key)) info->Set(ReadString(section, key));
      break;
    case vkFloat:
      if (ValueExists(section, key)) info->Set(ReadFloat(section, key));
      break;
    default:
      // Object values have no stored form in this program.
      break;
  }
}

void TCustomSaveProps::Load() { LoadEach(nullptr); }

// With a handler, an item that fails is reported and the loop goes on; without one, the first
// failure ends the load and reaches the caller. The handler covers the items only: an exception
// from FindValues, the placement or OnAfterLoad ends the load either way. Items loaded before a
// failure keep their new values.
void TCustomSaveProps::LoadEach(
    const std::function<void(TProp& item, const std::exception& why)>& itemFailed) {
  if (OnBeforeLoad) {
    // An exception from this handler is swallowed, and the load goes on. It runs before the
    // storage is opened and before m_loading is set.
    try {
      OnBeforeLoad();
    } catch (...) {
    }
  }
  BeginRead();
  // While this is set Save returns at once, so a property setter or OnAfterLoad that calls Save
  // cannot write back a half-loaded state.
  m_loading = true;
  try {
    for (size_t i = 0; i < Props.Count(); ++i) {
      TProp& item = Props[i];
      if (!item.IsUsable() || item.Kind() == vkNone) continue;
      if (itemFailed) {
        try {
          LoadItem(item);
        } catch (const std::exception& e) {
          itemFailed(item, e);
        }
      } else {
        LoadItem(item);
      }
    }
    if (OnFindOrdValue || OnFindStrValue) {
      for (const auto& section : FindKeys) FindValues(section);
    }
    if ((m_restorePlacement & rkEnabled) && m_ownerWindow) {
      const std::string owner = m_ownerWindow->OwnerName();
      const char* names[] = {"Left", "Top", "Right", "Bottom", "State"};
      bool all = true;
      // The placement is applied only when its five values exist; with one missing the window
      // stays where it is.
      for (const char* n : names) all = all && ValueExists("WindowPlacement", owner + n);
      if (all) {
        TPlacement p;
        p.Left = ReadInteger("WindowPlacement", owner + "Left");
        p.Top = ReadInteger("WindowPlacement", owner + "Top");
        p.Right = ReadInteger("WindowPlacement", owner + "Right");
        p.Bottom = ReadInteger("WindowPlacement", owner + "Bottom");
        p.State = ReadInteger("WindowPlacement", owner + "State");
        // A stored state the flags do not allow becomes 0, while the coordinates are still used.
        // State 2 without rkAllowMaximize gives 0, and so does an unknown state such as 7.
        if (p.State == 1 && !(m_restorePlacement & rkAllowMinimize)) p.State = 0;
        if (p.State == 2 && !(m_restorePlacement & rkAllowMaximize)) p.State = 0;
        if (p.State < 0 || p.State > 2) p.State = 0;
        m_ownerWindow->SetPlacement(p);
      }
    }
    if (OnAfterLoad) OnAfterLoad();
  } catch (...) {
    m_loading = false;
    EndRead();
    throw;
  }
  m_loading = false;
  EndRead();
}

void TCustomSaveProps::Save() {
  if (m_loading) return;
  // Holding the storage open around the loop lets consecutive items of one section share the open
  // key.
  BeginWrite();
  m_saving = true;
  try {
    for (size_t i = 0; i < Props.Count(); ++i) {
      TProp& item = Props[i];
      if (!item.IsUsable() || item.Kind() == vkNone) continue;
      const std::string section = item.ResolvedSection();
      const std::string key = item.ResolvedKey();
      const TPropValue value = item.Compo()->FindProperty(item.PropName())->Get();
      switch (item.Kind()) {
        case vkOrdinal:
          // The value is written only if it holds the type that the item's kind promises;
          // otherwise the stored value is left as it was.
          if (auto* v = std::get_if<long long>(&value))
            WriteInteger(section, key, static_cast<LONG>(*v));
          break;
        case vkString:
          if (auto* v = std::get_if<std::string>(&value)) WriteString(section, key, *v);
          break;
        case vkFloat:
          if (auto* v = std::get_if<double>(&value)) WriteFloat(section, key, *v);
          break;
        default:
          break;
      }
    }
    if ((m_restorePlacement & rkEnabled) && m_ownerWindow) {
      const std::string owner = m_ownerWindow->OwnerName();
      const TPlacement p = m_ownerWindow->GetPlacement();
      WriteInteger("WindowPlacement", owner + "Left", p.Left);
      WriteInteger("WindowPlacement", owner + "Top", p.Top);
      WriteInteger("WindowPlacement", owner + "Right", p.Right);
      WriteInteger("WindowPlacement", owner + "Bottom", p.Bottom);
      WriteInteger("WindowPlacement", owner + "State", p.State);
    }
  } catch (...) {
    m_saving = false;
    EndWrite();
    throw;
  }
  m_saving = false;
  if (OnAfterSave) OnAfterSave();
  EndWrite();
}

void TCustomSaveProps::OwnerDestroyed() {
  // Save reads the properties through the components, so these must still exist at this point.
  if (AutoSave) Save();
}

// ---- TRegSaveProps ----

TRegSaveProps::~TRegSaveProps() { CloseKey(); }

void TRegSaveProps::SetCompany(const std::string& company) {
  m_company = company;
  RebuildBaseKey();
}

void TRegSaveProps::SetProduct(const std::string& product) {
  m_product = product;
  RebuildBaseKey();
}

void TRegSaveProps::RebuildBaseKey() {
  const std::string company = m_company.empty() ? "MyApplication" : m_company;
  // The title is read at this moment; one set later shows up only at the next rebuild. Without a
  // company and with product "Viewer" the result is "\Software\MyApplication\Viewer\", to which
  // the section is appended directly.
  const std::string product = m_product.empty() ? g_applicationTitle : m_product;
  m_baseKey = "\\Software\\" + company + "\\" + product + "\\";
}

void TRegSaveProps::CloseKey() {
  if (m_key) RegCloseKey(m_key);
  m_key = nullptr;
  m_openKeyName.clear();
  m_openForWrite = false;
}

void TRegSaveProps::BeginRead() {
  m_open = true;
  // The uses are counted so that calls can nest. Load raises the count to 1, a ValueExists inside
  // it goes to 2 and back to 1, and the key stays open for the next item. Called alone,
  // ValueExists goes from 0 to 1 and back, which closes the key.
  ++m_useCount;
}

void TRegSaveProps::EndRead() {
  if (m_useCount > 0 && --m_useCount == 0) {
    CloseKey();
    m_open = false;
  }
}

// Reading and writing share one count; whether the key can be written is settled when a section is
// opened.
void TRegSaveProps::BeginWrite() { BeginRead(); }
void TRegSaveProps::EndWrite() { EndRead(); }

bool TRegSaveProps::OpenSectionRead(const std::string& section) {
  const std::string name = m_baseKey + section;
  // The full path is compared, so a changed company or product leads to a new key. A key opened
  // for writing serves here too, as it was opened with read access as well.
  if (m_key && SameNoCase(name, m_openKeyName)) return true;
  CloseKey();
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  m_key = key;
  m_openKeyName = name;
  return true;
}

bool TRegSaveProps::OpenSectionWrite(const std::string& section) {
  const std::string name = m_baseKey + section;
  // A key opened only for reading does not do, even for the same section: it is closed and opened
  // again with write access.
  if (m_key && m_openForWrite && SameNoCase(name, m_openKeyName)) return true;
  CloseKey();
  HKEY key = nullptr;
  // Opens the key or creates it, together with missing parents, so a first save needs no
  // preparation.
  if (RegCreateKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  m_key = key;
  m_openKeyName = name;
  m_openForWrite = true;
  return true;
}

bool TRegSaveProps::ValueExists(const std::string& section, const std::string& key) {
  BeginRead();
  bool exists = false;
  if (OpenSectionRead(section)) {
    exists =
        RegQueryValueEx(m_key, key.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  EndRead();
  return exists;
}

// A missing section or value gives empty data with *exists false, while a value of the wrong type
// or size throws. A wantedSize of 0 accepts any length.
std::vector<BYTE> TRegSaveProps::ReadRaw(const std::string& section, const std::string& key,
                                         DWORD wantedType, DWORD wantedSize, bool* exists) {
  *exists = false;
  std::vector<BYTE> data;
  BeginRead();
  // Gives the use back on each way out, including the throws below, so a bad value does not leave
  // the key open.
  struct Ender {
    TRegSaveProps* self;
    ~Ender() { self->EndRead(); }
  } ender{this};
  if (!OpenSectionRead(section)) return data;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueEx(m_key, key.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return data;
  }
  *exists = true;
  // An expandable string is accepted as a string, and its variables are left unexpanded.
  const bool stringType = wantedType == REG_SZ && (type == REG_SZ || type == REG_EXPAND_SZ);
  if ((type != wantedType && !stringType) || (wantedSize != 0 && size != wantedSize)) {
    throw ESavePropsError("無効なデータ型です: " + key);
  }
  data.resize(size);
  // The size from the first query is the room given to the second. A value that grew in between
  // does not fit and throws.
  if (size > 0 &&
      RegQueryValueEx(m_key, key.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
    throw ESavePropsError("値を読み込めません: " + key);
  }
  // The second query may report fewer bytes than the first, so the rest is cut off.
  data.resize(size);
  return data;
}

LONG TRegSaveProps::ReadInteger(const std::string& section, const std::string& key) {
  bool exists = false;
  const auto data = ReadRaw(section, key, REG_DWORD, 4, &exists);
  if (!exists) return 0;
  DWORD value = 0;
  // ReadRaw lets only a size of 4 through, so the copy has its four bytes. The cast brings
  // negative numbers back: 0xFFFFFFFF becomes -1.
  std::memcpy(&value, data.data(), 4);
  return static_cast<LONG>(value);
}

std::string TRegSaveProps::ReadString(const std::string& section, const std::string& key) {
  bool exists = false;
  const auto data = ReadRaw(section, key, REG_SZ, 0, &exists);
  std::string text(data.begin(), data.end());
  // The stored bytes include the terminator: "abc" comes back as 4 bytes and is cut to 3. A
  // missing value gives an empty string.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

double TRegSaveProps::ReadFloat(const std::string& section, const std::string& key) {
  bool exists = false;
  const auto data = ReadRaw(section, key, REG_BINARY, 8, &exists);
  if (!exists) return 0;
  double value = 0;
  std::memcpy(&value, data.data(), 8);
  return value;
}

void TRegSaveProps::WriteInteger(const std::string& section, const std::string& key, LONG value) {
  // Checked before BeginWrite, so a throw leaves the use count as it was.
  CheckDuplicateKey(section, key);
  BeginWrite();
  if (OpenSectionWrite(section)) {
    const DWORD v = static_cast<DWORD>(value);
    RegSetValueEx(m_key, key.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  EndWrite();
}

void TRegSaveProps::WriteString(const std::string& section, const std::string& key,
                                const std::string& value) {
  CheckDuplicateKey(section, key);
  BeginWrite();
  if (OpenSectionWrite(section)) {
    // The length counts the terminating zero, as the registry expects for strings.
    RegSetValueEx(m_key, key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
  }
  EndWrite();
}

void TRegSaveProps::WriteFloat(const std::string& section, const std::string& key, double value) {
  CheckDuplicateKey(section, key);
  BeginWrite();
  if (OpenSectionWrite(section)) {
    // The double is stored as its 8 raw bytes, so ReadFloat gets back exactly the same number,
    // with no rounding through text.
    RegSetValueEx(m_key, key.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 8);
  }
  EndWrite();
}

// Passes the string and 32-bit values of a section to the two handlers; other types are skipped. A
// handler ends the search by setting goOn to false. It must not open another section through this
// object, since that replaces m_key and the next index would be looked up there.
void TRegSaveProps::FindValues(const std::string& section) {
  BeginRead();
  struct Ender {
    TRegSaveProps* self;
    ~Ender() { self->EndRead(); }
  } ender{this};
  if (!OpenSectionRead(section)) return;
  bool goOn = true;
  for (DWORD index = 0; goOn; ++index) {
    char name[1024];
    // Both sizes are set anew in each round, because RegEnumValue replaces them with the lengths
    // it found. Otherwise a short name would leave too little room for the next one.
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    std::vector<BYTE> data(65536);
    DWORD dataSize = static_cast<DWORD>(data.size());
    if (RegEnumValue(m_key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && OnFindStrValue) {
      std::string text(reinterpret_cast<const char*>(data.data()), dataSize);
      const size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      OnFindStrValue(section, name, text, goOn);
    } else if (type == REG_DWORD && dataSize == 4 && OnFindOrdValue) {
      DWORD v = 0;
      std::memcpy(&v, data.data(), 4);
      OnFindOrdValue(section, name, static_cast<LONG>(v), goOn);
    }
  }
}
