/*
 * Holds the values the request threads share behind one mutex and moves them to and from the
 * registry. On load, the property store writes each value through a component's setter into
 * TConfigModel's fields; LoadSettings then repairs what is out of order and hands one complete
 * copy to TWebSettings. On save, the store reads the same fields back through the getters, and the
 * password's getter is where a typed entry becomes a hash. An empty hash means no password
 * throughout, so failures around the password end in the locked marker and not in an empty text.
 */
#include "webviewer/web_settings.h"

#include <cmath>

#include "common/sjis_text.h"
#include "platform/sys/crypto.h"
#include "webviewer/web_util.h"

const char* const kLockedPasswordHash = "!locked";

TWebSettings& TWebSettings::Instance() {
  static TWebSettings settings;
  return settings;
}

WebSettingsValues TWebSettings::Get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values;
}

void TWebSettings::Set(const WebSettingsValues& values) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values = values;
}

bool TWebSettings::HasPassword() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_values.PasswordHash.empty();
}

bool TWebSettings::DownloadAllowed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values.DownloadAllowed;
}

int TWebSettings::Port() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values.Port;
}

// Only the untouched default has a substitute: port 80 refused for lack of rights gives 8080,
// while port 443, or port 80 failing for another reason, gives 0.
int FallbackWebPort(int port, bool denied) {
  return denied && port == kDefaultWebPort ? kUserWebPort : 0;
}

bool ListensOnNetwork(const WebSettingsValues& values) {
  return !values.PasswordHash.empty() || values.NetworkAllowed;
}

std::string ListenAddressFor(const WebSettingsValues& values) {
  return ListensOnNetwork(values) ? "0.0.0.0" : "127.0.0.1";
}

// The hash is copied out first, so the slow check runs without the mutex and other threads can go
// on reading settings. With the locked marker stored, the text is not empty, so an empty entry
// fails as well.
bool TWebSettings::CheckPassword(const std::string& entry) const {
  const std::string stored = Get().PasswordHash;
  if (stored.empty()) return entry.empty();
  return VerifyWebPassword(stored, entry);
}

// When hashing fails the result is the locked marker. An empty result would count as no password
// and open the pages.
std::string HashWebPassword(const std::string& password) {
  if (password.empty()) return std::string();
  std::string hash;
  if (!platform::sys::HashPassword(password, hash)) return kLockedPasswordHash;
  return hash;
}

bool IsWebPasswordHash(const std::string& stored) {
  return stored.rfind("$argon2", 0) == 0 || stored == kLockedPasswordHash;
}

// The locked marker lacks the prefix, so it is refused here before any hash is computed.
bool VerifyWebPassword(const std::string& stored, const std::string& entry) {
  if (stored.rfind("$argon2", 0) != 0) return false;
  return platform::sys::VerifyPassword(stored, entry);
}

std::string ContentTypeOf(const std::string& extension) {
  static const struct {
    const char* keys;
    const char* type;
  } kMime[] = {
      {"htm,html", "text/html"},
      {"txt,text", "text/plain"},
      {"sht,shtl", "text/html"},
      {"gif", "image/gif"},
      {"jpg,jpeg", "image/jpeg"},
      {"map", "text/plain"},
      {"class", "application/octet-stream"},
      {"mid", "audio/x-midi"},
      {"mov", "video/quicktime"},
      {"pdf", "application/pdf"},
      {"dxr, dir, dcr", "application/x-director"},
      {"xbm", "image/x-xbitmap"},
      {"swf", "application/futuresplash"},
      {"tif", "image/tiff"},
      {"bmp", "image/bmp"},
  };
  // Lowering the wanted extension is enough because the table's keys are lower case. An empty one
  // must leave here, since it could equal an empty key.
  const std::string wanted = MakeLowerSjis(extension);
  if (wanted.empty()) return std::string();
  for (const auto& row : kMime) {
    std::string keys = row.keys;
    size_t start = 0;
    // Cuts the row's keys at commas and trims blanks, so "dir" finds the second key of "dxr, dir,
    // dcr" and "ht" matches nothing. The last key ends at keys.size(), which puts start one past
    // it and ends the loop.
    while (start <= keys.size()) {
      size_t comma = keys.find(',', start);
      if (comma == std::string::npos) comma = keys.size();
      std::string key = keys.substr(start, comma - start);
      while (!key.empty() && key.front() == ' ') key.erase(0, 1);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (key == wanted) return row.type;
      start = comma + 1;
    }
  }
  return std::string();
}

// ---- TConfigModel ----

TConfigModel::TConfigModel() {
  m_store.SetCompany("Veltrasoft");
  m_store.SetProduct("Quillfile7");
  m_store.AutoLoad = false;
  m_store.AutoSave = false;
  // Reading this property can change the model, because the getter hashes a pending entry. Writing
  // it drops a pending entry in favour of the loaded value.
  m_passwordBox.AddProperty({"Text", vkString, [this] { return TPropValue(PasswordForStore()); },
                             [this](const TPropValue& v) {
                               StoredPasswordHash = std::get<std::string>(v);
                               PasswordEdited = false;
                               PasswordEntry.clear();
                             }});
  m_downloadBox.AddProperty(
      {"Checked", vkOrdinal, [this] { return TPropValue(static_cast<long long>(Download)); },
       [this](const TPropValue& v) { Download = std::get<long long>(v) != 0; }});
  m_convBox.AddProperty({"Checked", vkOrdinal,
                         [this] { return TPropValue(static_cast<long long>(ConvWE)); },
                         [this](const TPropValue& v) { ConvWE = std::get<long long>(v) != 0; }});
  m_networkBox.AddProperty(
      {"Checked", vkOrdinal, [this] { return TPropValue(static_cast<long long>(AllowNetwork)); },
       [this](const TPropValue& v) { AllowNetwork = std::get<long long>(v) != 0; }});
  m_portBox.AddProperty({"Value", vkFloat, [this] { return TPropValue(PortValue); },
                         [this](const TPropValue& v) { PortValue = std::get<double>(v); }});
  // Ties one component property to one value name in the section. LoadSettings compares these same
  // key names when a value fails, so a renamed key has to change in both places.
  auto add = [this](TComponent* c, const char* prop, const char* key) {
    TProp& p = m_store.Props.Add();
    p.SetCompo(c);
    p.SetPropName(prop);
    p.SetSectionName("WebViewer");
    p.SetKeyName(key);
  };
  add(&m_passwordBox, "Text", "password");
  add(&m_downloadBox, "Checked", "EnableDownload");
  add(&m_convBox, "Checked", "EnableConvWE");
  add(&m_portBox, "Value", "port");
  add(&m_networkBox, "Checked", "AllowNetwork");
}

// The first call after an edit replaces the entry with its hash; later calls return that same
// hash, where hashing again would give a new salt. An empty entry becomes an empty hash, which
// removes the password.
std::string TConfigModel::PasswordForStore() {
  if (!PasswordEdited) return StoredPasswordHash;
  // The typed entry is hashed once and kept as the stored form.
  StoredPasswordHash = HashWebPassword(PasswordEntry);
  PasswordEdited = false;
  PasswordEntry.clear();
  return StoredPasswordHash;
}

void TConfigModel::ApplyDefaults() {
  PortValue = kDefaultWebPort;
  StoredPasswordHash.clear();
  // Marked as edited with an empty entry, the box reads as no password and the next save stores an
  // empty value.
  PasswordEdited = true;
  PasswordEntry.clear();
  Download = true;
  ConvWE = true;
  AllowNetwork = false;
}

void TConfigModel::LoadSettings() {
  LastLoadFailures.clear();
  bool migrate = false;
  // Called for each value that fails, so one damaged value leaves the others as loaded. The
  // password alone gets the locked marker in place of its default.
  m_store.LoadEach([&](TProp& item, const std::exception& why) {
    const std::string key = item.ResolvedKey();
    LastLoadFailures.push_back(key);
    WebLog("quillweb: the stored setting \"%s\" cannot be read (%s)", key.c_str(), why.what());
    if (key == "password") {
      StoredPasswordHash = kLockedPasswordHash;
      PasswordEdited = false;
    } else if (key == "EnableDownload") {
      Download = true;
    } else if (key == "EnableConvWE") {
      ConvWE = true;
    } else if (key == "port") {
      PortValue = kDefaultWebPort;
    } else if (key == "AllowNetwork") {
      AllowNetwork = false;
    }
  });
  // A port outside the spin box's range or not a whole number falls back
  // alone as well.
  if (!std::isfinite(PortValue) || PortValue < 0 || PortValue > 65535) {
    LastLoadFailures.push_back("port");
    PortValue = kDefaultWebPort;
  }
  // A password stored in clear by an older version is kept, as its hash.
  if (!StoredPasswordHash.empty() && !IsWebPasswordHash(StoredPasswordHash)) {
    StoredPasswordHash = HashWebPassword(StoredPasswordHash);
    migrate = true;
  }
  WebSettingsValues values;
  values.Port = static_cast<int>(std::lround(PortValue));
  // Same choice as PasswordIsSet: a pending entry wins over the stored hash.
  values.PasswordHash = PasswordEdited ? HashWebPassword(PasswordEntry) : StoredPasswordHash;
  values.DownloadAllowed = Download;
  values.NetworkAllowed = AllowNetwork;
  TWebSettings::Instance().Set(values);
  // Runs after Set, so the hash is already in force if the save fails; a clear text still in the
  // registry is converted again at the next load.
  if (migrate) {
    try {
      m_store.Save();
    } catch (...) {
    }
  }
}

// Writes to the store only; the program-wide values stay as they are until someone calls Set. The
// port is rounded as in LoadSettings, so both sides of the comparison are whole numbers.
bool TConfigModel::SaveSettings() {
  const bool portChanged =
      static_cast<int>(std::lround(PortValue)) != TWebSettings::Instance().Port();
  try {
    m_store.Save();
  } catch (const std::exception& e) {
    WebLog("quillweb: the settings cannot be stored (%s)", e.what());
  }
  return portChanged;
}
