// The web viewer's settings: the program-wide values the request threads
// read (port, password, download switch), their stored form in the
// registry section "WebViewer" through the property store, and the content
// types by file extension.
//
// The password is never kept or stored in clear: the stored value is a
// salted slow hash (Argon2id through libsodium), checked in constant time.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "webviewer/prop_store.h"

// The port of a fresh installation, and the one the server takes instead
// when that is still the setting and the system refuses it for lack of
// rights (ports below 1024 need them; the server runs as the user).
constexpr int kDefaultWebPort = 80;
constexpr int kUserWebPort = 8080;
// The port to try after `port` could not be bound; 0 when there is none.
int FallbackWebPort(int port, bool denied);

// The longest password the settings window takes (characters), and so the
// longest entry of the password page worth a check (bytes as it travels in
// UTF-8, up to four a character).
constexpr size_t kMostWebPasswordChars = 256;
constexpr size_t kMostPasswordBytes = 4 * kMostWebPasswordChars;

// The program-wide settings, replaced in one step and read by any thread.
struct WebSettingsValues {
  int Port = kDefaultWebPort;
  std::string PasswordHash;  // empty: no password
  bool DownloadAllowed = true;
  bool NetworkAllowed = false;  // browsers of other computers, without a password
};

// The address the server listens on: every interface once the pages have a
// password or the user allowed the network; until then this computer only
// (127.0.0.1), so that a fresh installation shows no desktop to the
// network.
std::string ListenAddressFor(const WebSettingsValues& values);
bool ListensOnNetwork(const WebSettingsValues& values);

class TWebSettings {
 public:
  static TWebSettings& Instance();
  WebSettingsValues Get() const;
  void Set(const WebSettingsValues& values);
  bool HasPassword() const;
  bool DownloadAllowed() const;
  int Port() const;
  // Checks an entry against the current password (an empty entry passes
  // only when no password is set).
  bool CheckPassword(const std::string& entry) const;

 private:
  mutable std::mutex m_mutex;
  WebSettingsValues m_values;
};

// The stored form of a password: "" for none, else a hash string.
std::string HashWebPassword(const std::string& password);
// Whether a stored text is a hash this program made.
bool IsWebPasswordHash(const std::string& stored);
// Constant-time check of an entry against a stored hash.
bool VerifyWebPassword(const std::string& stored, const std::string& entry);
// A stored value that never verifies: kept when the stored password could
// not be read, so that a damaged value locks the pages instead of opening
// them to everyone.
extern const char* const kLockedPasswordHash;

// The content type of a file extension (without the dot) from the MIME
// list: whole extensions of a row's key, letter case ignored; empty when
// no row names it.
std::string ContentTypeOf(const std::string& extension);

// The values the settings window edits, as components the property store
// reads and writes; shared by the window and by start-up.
class TConfigModel {
 public:
  TConfigModel();
  // Loads the stored values; a value that cannot be read falls back to its
  // default alone (a password that cannot be read locks instead). Then
  // copies them into the program-wide settings.
  void LoadSettings();
  // Stores all the values. True when the port differs from the
  // program-wide one (the caller tells the user it applies at next start).
  bool SaveSettings();
  // Whether the stored values open the server to the network (a password
  // or the network allowed), as the controls show them now.
  bool OpensNetwork() const { return PasswordIsSet() || AllowNetwork; }
  // The defaults of the "初期設定に戻す" button (nothing stored).
  void ApplyDefaults();

  // The controls' values.
  double PortValue = 80;
  bool Download = true;
  bool ConvWE = true;
  bool AllowNetwork = false;
  // The password box: the stored hash, or a new entry typed by the user.
  std::string StoredPasswordHash;
  bool PasswordEdited = false;
  std::string PasswordEntry;
  bool PasswordIsSet() const {
    return PasswordEdited ? !PasswordEntry.empty() : !StoredPasswordHash.empty();
  }
  // Names of the values that fell back to their defaults at the last load.
  std::vector<std::string> LastLoadFailures;

  TRegSaveProps& Store() { return m_store; }

 private:
  std::string PasswordForStore();
  TComponent m_portBox{"SpinEdit1", "TSpinEdit"};
  TComponent m_passwordBox{"LabeledEdit1", "TLabeledEdit"};
  TComponent m_downloadBox{"CheckBox1", "TCheckBox"};
  TComponent m_convBox{"CheckBox2", "TCheckBox"};
  TComponent m_networkBox{"CheckBox3", "TCheckBox"};
  TRegSaveProps m_store;
};
