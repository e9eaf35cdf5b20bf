/*
 * Checks how a property store writes component properties to the registry and reads them back. The
 * fixture ties three properties of one component, a text, a float and an ordinal, to its own
 * members through getter and setter lambdas. A test adds items that name these properties, sets
 * the members, calls Save or Load, and then looks at the members or at the values under the
 * company, product and section key.
 */
#include "webviewer/prop_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/registry.h"
#include "tests/support/cp932_testing.h"
#include "tests/webviewer/web_testing.h"

namespace {

class PropStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    // Values left by an earlier test would break the checks for missing values, so each test
    // starts without the company key.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\TestCo");
    m_store.SetCompany("TestCo");
    m_store.SetProduct("App");
    m_edit.AddProperty({"Text", vkString, [this] { return TPropValue(m_text); },
                        [this](const TPropValue& v) { m_text = std::get<std::string>(v); }});
    m_edit.AddProperty({"Value", vkFloat, [this] { return TPropValue(m_value); },
                        [this](const TPropValue& v) { m_value = std::get<double>(v); }});
    m_edit.AddProperty({"Tag", vkOrdinal, [this] { return TPropValue(m_tag); },
                        [this](const TPropValue& v) { m_tag = std::get<long long>(v); }});
  }
  // With an empty `key` the item is stored under its property name. The returned reference must
  // outlive later calls: the duplicate key test still uses `first` after adding `second`.
  TProp& Add(const char* prop, const char* section = "S", const char* key = "") {
    TProp& p = m_store.Props.Add();
    p.SetCompo(&m_edit);
    p.SetPropName(prop);
    p.SetSectionName(section);
    p.SetKeyName(key);
    return p;
  }
  TRegSaveProps m_store;
  TComponent m_edit{"Edit1", "TEdit"};
  std::string m_text;
  double m_value = 0;
  long long m_tag = 0;
};

TEST_F(PropStoreTest, ValuesRoundTripWithTheirRegistryTypes) {
  Add("Text", "S", "t");
  Add("Value", "S", "v");
  Add("Tag", "S", "g");
  m_text = "表示テキスト";
  m_value = 0.1 + 0.2;  // not a short decimal: kept exactly
  m_tag = -7;
  m_store.Save();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\TestCo\\App\\S", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks for the type and size alone; 8 is the size of the raw double.
  RegQueryValueEx(key, "v", nullptr, &type, nullptr, &size);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 8u);
  RegQueryValueEx(key, "g", nullptr, &type, nullptr, &size);
  EXPECT_EQ(type, REG_DWORD);
  RegQueryValueEx(key, "t", nullptr, &type, nullptr, &size);
  EXPECT_EQ(type, REG_SZ);
  RegCloseKey(key);
  const double saved = m_value;
  // Clearing the members proves that Load restored them.
  m_text.clear();
  m_value = 0;
  m_tag = 0;
  m_store.Load();
  EXPECT_SJIS_EQ("表示テキスト", m_text);
  // Compares the bits: a value rounded to 0.3 on its way through the registry would fail here.
  EXPECT_EQ(std::memcmp(&m_value, &saved, 8), 0);
  EXPECT_EQ(m_tag, -7);
}

TEST_F(PropStoreTest, MissingValuesAndUnknownPropertiesAreSkipped) {
  Add("Text");
  TProp& unknown = Add("NoSuchProperty");
  EXPECT_FALSE(unknown.IsUsable());
  // The section key does not exist yet, so Load finds no value and must not call the setter.
  m_text = "kept";
  m_store.Load();
  EXPECT_EQ(m_text, "kept");
  m_store.Save();  // writes only the usable item
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\TestCo\\App\\S", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "NoSuchProperty", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(PropStoreTest, DuplicateKeysGetNumbersAndWrongTypesFail) {
  TProp& first = Add("Text");
  TProp& second = Add("Text");
  EXPECT_EQ(first.ResolvedKey(), "Text");
  // Both items resolve to "Text" in section S, so the second gets a number to keep it from
  // overwriting the first.
  EXPECT_EQ(second.ResolvedKey(), "Text1");
  // A value of the wrong type fails the load after the read ended.
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\TestCo\\App\\S", 0, nullptr, 0, KEY_ALL_ACCESS,
                 nullptr, &key, nullptr);
  const DWORD v = 5;
  RegSetValueEx(key, "Text", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(key);
  EXPECT_THROW(m_store.Load(), ESavePropsError);
  // The throwing Load must still give back its own use, or the count would stay at 1 and the
  // registry object would never be released.
  EXPECT_EQ(m_store.UseCount(), 0);
  EXPECT_FALSE(m_store.HasRegistryObject());
}

TEST_F(PropStoreTest, UseCountKeepsTheRegistryObjectUntilTheOuterEnd) {
  Add("Text");
  // The count goes 1, 2, 1, 0, and the object is dropped only at 0.
  m_store.BeginRead();
  m_store.BeginRead();
  EXPECT_EQ(m_store.UseCount(), 2);
  m_store.EndRead();
  EXPECT_TRUE(m_store.HasRegistryObject());
  m_store.EndRead();
  EXPECT_FALSE(m_store.HasRegistryObject());
}

TEST_F(PropStoreTest, PlacementNeedsAFormOwner) {
  try {
    m_store.SetRestorePlacement(rkEnabled);
    ADD_FAILURE();
  } catch (const ESavePropsError& e) {
    EXPECT_SJIS_EQ("Owner が TForm でないと設定できません", e.what());
  }
  // The refused setting must leave the old value in place.
  EXPECT_EQ(m_store.RestorePlacement(), 0);
}

}  // namespace
