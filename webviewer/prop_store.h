// A store that remembers chosen properties of a window's components in the
// registry: each entry names a component, one of its properties, a section
// and a key; loading reads each value and sets the property, saving reads
// the property and writes the value.
//
// Components describe their storable properties themselves (TComponent):
// a name, a kind and a getter and setter each.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/win/wintypes.h"

// The kinds of stored value: 0 none, 1 ordinal, 2 string, 3 float, 4 object.
enum TValueKind { vkNone = 0, vkOrdinal = 1, vkString = 2, vkFloat = 3, vkObject = 4 };

using TPropValue = std::variant<long long, std::string, double>;

// A failure of the property store (the message is CP932).
class ESavePropsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One property a component offers to the store.
struct TPropInfo {
  std::string Name;
  TValueKind Kind = vkNone;
  std::function<TPropValue()> Get;
  std::function<void(const TPropValue&)> Set;
};

// A component with a name, a class name and its storable properties.
class TComponent {
 public:
  TComponent(std::string name, std::string className)
      : m_name(std::move(name)), m_className(std::move(className)) {}
  virtual ~TComponent() = default;
  const std::string& Name() const { return m_name; }
  const std::string& ClassName() const { return m_className; }
  void AddProperty(TPropInfo info) { m_props.push_back(std::move(info)); }
  // Names compare without regard to ASCII case, as published names do.
  const TPropInfo* FindProperty(const std::string& name) const;

 private:
  std::string m_name;
  std::string m_className;
  std::vector<TPropInfo> m_props;
};

// Placement of the owner window: its normal-position rectangle and state
// (0 normal, 1 minimised, 2 maximised).
struct TPlacement {
  LONG Left = 0, Top = 0, Right = 0, Bottom = 0, State = 0;
};
class TPlacementOwner {
 public:
  virtual ~TPlacementOwner() = default;
  virtual std::string OwnerName() const = 0;
  virtual TPlacement GetPlacement() const = 0;
  virtual void SetPlacement(const TPlacement& placement) = 0;
};

class TProps;

class TProp {
 public:
  explicit TProp(TProps* owner) : m_owner(owner) {}
  TComponent* Compo() const { return m_compo; }
  void SetCompo(TComponent* compo);
  const std::string& PropName() const { return m_propName; }
  void SetPropName(const std::string& name);
  const std::string& SectionName() const { return m_sectionName; }
  void SetSectionName(const std::string& name);
  const std::string& KeyName() const { return m_keyName; }
  void SetKeyName(const std::string& name);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  void Assign(const TProp& other);

  bool IsUsable() const;
  std::string ResolvedSection() const;
  std::string ResolvedKey() const;
  TValueKind Kind() const { return m_kind; }
  const std::string& EffectiveKey() const { return m_effectiveKey; }
  // "Compo.PropName", or the default name when either is missing.
  std::string DisplayName() const;
  void UpdateStorage();

 private:
  TProps* m_owner;
  TComponent* m_compo = nullptr;
  std::string m_propName;
  std::string m_sectionName;
  std::string m_keyName;
  bool m_enabled = true;
  std::string m_effectiveKey;
  TValueKind m_kind = vkNone;
};

class TProps {
 public:
  TProp& Add();
  size_t Count() const { return m_items.size(); }
  TProp& operator[](size_t i) { return *m_items[i]; }
  // True when no other usable item has the same resolved section and key
  // (letter case ignored).
  bool IsUniqueKey(const TProp* item, const std::string& section, const std::string& key) const;
  // A removed component leaves every item that named it.
  void ComponentRemoved(TComponent* compo);

 private:
  std::vector<std::unique_ptr<TProp>> m_items;
};

enum TRestoreKind { rkEnabled = 1, rkAllowMinimize = 2, rkAllowMaximize = 4 };

class TCustomSaveProps {
 public:
  TCustomSaveProps() = default;
  virtual ~TCustomSaveProps();
  TCustomSaveProps(const TCustomSaveProps&) = delete;
  TCustomSaveProps& operator=(const TCustomSaveProps&) = delete;

  bool AutoLoad = true;
  bool AutoSave = true;
  TProps Props;
  std::vector<std::string> FindKeys;
  std::function<void()> OnBeforeLoad, OnAfterLoad, OnAfterSave;
  std::function<void(const std::string& section, const std::string& key, LONG value, bool& goOn)>
      OnFindOrdValue;
  std::function<void(const std::string& section, const std::string& key, const std::string& value,
                     bool& goOn)>
      OnFindStrValue;

  // The owner window whose placement is kept; null when the owner is no
  // form. Setting rkEnabled without such an owner fails.
  void SetOwnerWindow(TPlacementOwner* owner) { m_ownerWindow = owner; }
  int RestorePlacement() const { return m_restorePlacement; }
  void SetRestorePlacement(int kinds);

  virtual LONG ReadInteger(const std::string& section, const std::string& key) = 0;
  virtual std::string ReadString(const std::string& section, const std::string& key) = 0;
  virtual double ReadFloat(const std::string& section, const std::string& key) = 0;
  virtual void WriteInteger(const std::string& section, const std::string& key, LONG value) = 0;
  virtual void WriteString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
  virtual void WriteFloat(const std::string& section, const std::string& key, double value) = 0;
  virtual void FindValues(const std::string& section) = 0;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  virtual bool ValueExists(const std::string& section, const std::string& key) = 0;
  // Loads every usable item; the first failure is passed on after the read
  // ended. With `perItem` a failing item is reported to `itemFailed` and
  // the others still load.
  virtual void Load();
  void LoadEach(const std::function<void(TProp& item, const std::exception& why)>& itemFailed);
  virtual void Save();
  // The owner goes away: saves when AutoSave is set.
  void OwnerDestroyed();
  bool IsLoading() const { return m_loading; }
  bool IsSaving() const { return m_saving; }

 protected:
  // Fails when not saving and the pair is not unique.
  void CheckDuplicateKey(const std::string& section, const std::string& key);

 private:
  void LoadItem(TProp& item);
  TPlacementOwner* m_ownerWindow = nullptr;
  int m_restorePlacement = 0;
  bool m_loading = false;
  bool m_saving = false;
};

// The registry form: HKEY_CURRENT_USER "\Software\<company>\<product>\"
// followed by the section.
class TRegSaveProps : public TCustomSaveProps {
 public:
  TRegSaveProps() { RebuildBaseKey(); }
  ~TRegSaveProps() override;
  const std::string& Company() const { return m_company; }
  void SetCompany(const std::string& company);
  const std::string& Product() const { return m_product; }
  void SetProduct(const std::string& product);
  const std::string& BaseKey() const { return m_baseKey; }
  int UseCount() const { return m_useCount; }
  bool HasRegistryObject() const { return m_open; }

  LONG ReadInteger(const std::string& section, const std::string& key) override;
  std::string ReadString(const std::string& section, const std::string& key) override;
  double ReadFloat(const std::string& section, const std::string& key) override;
  void WriteInteger(const std::string& section, const std::string& key, LONG value) override;
  void WriteString(const std::string& section, const std::string& key,
                   const std::string& value) override;
  void WriteFloat(const std::string& section, const std::string& key, double value) override;
  void FindValues(const std::string& section) override;
  void BeginRead() override;
  void EndRead() override;
  void BeginWrite() override;
  void EndWrite() override;
  bool ValueExists(const std::string& section, const std::string& key) override;

  bool OpenSectionRead(const std::string& section);
  bool OpenSectionWrite(const std::string& section);

 private:
  void RebuildBaseKey();
  void CloseKey();
  // Reads a value of `type` and `size` (0: any size); fails for another.
  std::vector<BYTE> ReadRaw(const std::string& section, const std::string& key, DWORD type,
                            DWORD size, bool* exists);
  std::string m_company;
  std::string m_product;
  std::string m_baseKey;
  int m_useCount = 0;
  bool m_open = false;
  HKEY m_key = nullptr;
  std::string m_openKeyName;
  bool m_openForWrite = false;
};

// The application title an empty product stands for.
void SetSavePropsApplicationTitle(const std::string& title);
