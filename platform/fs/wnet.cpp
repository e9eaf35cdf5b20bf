// Share connections through GIO: a connection is a gvfs smb mount, which
// gvfs's FUSE folder then shows to the path map (drives.cpp) as
// "smb-share:server=...,share=...[,user=...]".
#include "platform/fs/wnet.h"

#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/drives.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "platform/win/handles.h"
#include "platform/win/winerror.h"

namespace {

// Names are kept as they were written; comparisons go through EqualNoCase.
struct ShareName {
  std::string server;  // UTF-8
  std::string share;
};

struct Connection {
  ShareName name;
  std::string user;  // empty for a guest or unknown
  // Tells the two sources apart: WNetCancelConnection2 unmounts gvfs shares and passes over kernel
  // mounts.
  bool gvfs = false;
  std::string folder;  // the FUSE folder of a gvfs share
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  return platform::fs::FoldFileNameCase(a) == platform::fs::FoldFileNameCase(b);
}

// "\\server\share\..." (CP932) taken apart; false for anything else.
bool ParseRemoteName(const char* remote, ShareName& out) {
  if (!remote) return false;
  std::optional<std::string> utf8 = platform::text::ToUtf8(remote);
  if (!utf8) return false;
  std::string s = *utf8;
  // Forward slashes are accepted too: "//nas/docs/a.txt" gives server "nas" and share "docs", and
  // the rest is dropped.
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.rfind("\\\\", 0) != 0) return false;
  s = s.substr(2);
  size_t cut = s.find('\\');
  if (cut == std::string::npos || cut == 0) return false;
  out.server = s.substr(0, cut);
  std::string rest = s.substr(cut + 1);
  size_t end = rest.find('\\');
  // Without a further backslash `end` is npos and substr takes all that is left. "\\nas\" leaves
  // an empty share and is rejected below.
  out.share = rest.substr(0, end);
  return !out.share.empty();
}

// The environment variable counts only as an absolute path; unset, empty or relative, it gives way
// to the usual per-user folder built from the real user id.
std::string GvfsFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/gvfs";
  return "/run/user/" + std::to_string(getuid()) + "/gvfs";
}

// GLib answers null for a malformed escape, in which case the text is kept undecoded rather than
// lost.
std::string PercentDecode(const std::string& s) {
  char* decoded = g_uri_unescape_string(s.c_str(), nullptr);
  std::string out = decoded ? decoded : s;
  g_free(decoded);
  return out;
}

// The shares this session has connected: cifs mounts of the system and the
// gvfs smb mounts of the user's session.
std::vector<Connection> ListConnections() {
  std::vector<Connection> list;
  for (const platform::fs::MountEntry& e : platform::fs::ReadMountTable()) {
    if (e.fsType != "cifs" && e.fsType != "smb3" && e.fsType != "smbfs") continue;
    std::string src = e.source;
    std::replace(src.begin(), src.end(), '\\', '/');
    if (src.rfind("//", 0) != 0) continue;
    src = src.substr(2);
    size_t cut = src.find('/');
    if (cut == std::string::npos) continue;
    Connection c;
    c.name.server = src.substr(0, cut);
    // For "nas/docs/sub" `cut` is 3 and the next slash is at 8, so 8 - 3 - 1 = 4 characters give
    // "docs". With no second slash the npos arithmetic yields a huge count, which substr clips to
    // the end.
    c.name.share = src.substr(cut + 1, src.find('/', cut + 1) - cut - 1);
    size_t user = e.options.find("username=");
    if (user != std::string::npos) {
      // Steps over the 9 characters of "username="; the value runs to the next comma or to the end
      // of the options.
      user += 9;
      c.user = e.options.substr(user, e.options.find(',', user) - user);
    }
    list.push_back(std::move(c));
  }
  // No gvfs folder is a normal state: the list then holds the kernel mounts alone.
  if (DIR* dir = opendir(GvfsFolder().c_str())) {
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) names.emplace_back(d->d_name);
    closedir(dir);
    // readdir promises no order, so sorting keeps the listing the same from call to call.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      constexpr std::string_view kPrefix = "smb-share:";
      if (name.rfind(kPrefix, 0) != 0) continue;
      Connection c;
      c.gvfs = true;
      c.folder = GvfsFolder() + "/" + name;
      std::string keys = name.substr(kPrefix.size());
      size_t pos = 0;
      // For "server=nas,share=docs" (21 characters) the pairs start at 0 and 11. The last one sets
      // `end` to 21 and `pos` to 22, which ends the loop.
      while (pos <= keys.size()) {
        size_t end = keys.find(',', pos);
        if (end == std::string::npos) end = keys.size();
        std::string kv = keys.substr(pos, end - pos);
        size_t eq = kv.find('=');
        if (eq != std::string::npos) {
          // Decoding comes after the split, so an escaped comma or equals sign inside a value is
          // not taken for a separator.
          std::string key = kv.substr(0, eq), value = PercentDecode(kv.substr(eq + 1));
          if (key == "server") c.name.server = value;
          if (key == "share") c.name.share = value;
          if (key == "user") c.user = value;
        }
        pos = end + 1;
      }
      if (!c.name.server.empty() && !c.name.share.empty()) list.push_back(std::move(c));
    }
  }
  return list;
}

std::string ShareUri(const ShareName& name, const std::string& user) {
  char* server = g_uri_escape_string(name.server.c_str(), "[]:", FALSE);
  char* share = g_uri_escape_string(name.share.c_str(), nullptr, FALSE);
  std::string uri = "smb://";
  if (!user.empty()) {
    char* escaped = g_uri_escape_string(user.c_str(), nullptr, FALSE);
    uri += std::string(escaped) + "@";
    g_free(escaped);
  }
  uri += std::string(server) + "/" + share + "/";
  g_free(server);
  g_free(share);
  return uri;
}

// Runs GIO's asynchronous calls to their end on a context of our own.
struct AsyncWait {
  GMainContext* context = g_main_context_new();
  bool done = false;
  GError* error = nullptr;
  // GIO delivers a call's callback to the context that was the thread's default when the call
  // started. The object must therefore exist before the asynchronous call is made, and be
  // destroyed on the same thread.
  AsyncWait() { g_main_context_push_thread_default(context); }
  ~AsyncWait() {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (error) g_error_free(error);
  }
  // Blocks until a callback sets `done` or about 60 seconds pass. Running out of time sets no
  // error, so callers must look at `done` before they take a null `error` for success.
  void Run() {
    // A tick wakes the loop so that the time limit is seen.
    GSource* tick = g_timeout_source_new(100);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    const gint64 limit = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
    while (!done && g_get_monotonic_time() < limit) {
      g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
  }
};

// Shared by Mount and the password callback: the first fields carry the answer to give, `asked`
// and `refused` bring back what happened. It has to outlive the mount operation, which holds a
// plain pointer to it.
struct Credentials {
  std::string user, password, domain;
  bool guest = true;
  int asked = 0;
  bool refused = false;
};

// Runs inside AsyncWait::Run. Each path must send a reply, as the mount stays pending until it
// gets one.
void OnAskPassword(GMountOperation* op, const char*, const char*, const char* defaultDomain,
                   GAskPasswordFlags flags, gpointer data) {
  auto* credentials = static_cast<Credentials*>(data);
  // A second question means that the answer given was refused.
  if (++credentials->asked > 1) {
    // Noted here because the error GIO reports after an abort need not say that the logon was at
    // fault; Mount turns the flag into ERROR_LOGON_FAILURE.
    credentials->refused = true;
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
    return;
  }
  if (credentials->guest) {
    // A guest has no name or password to offer, so a server that does not take anonymous access
    // counts as a refusal.
    if ((flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) == 0) {
      credentials->refused = true;
      g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
      return;
    }
    g_mount_operation_set_anonymous(op, TRUE);
  } else {
    g_mount_operation_set_username(op, credentials->user.c_str());
    g_mount_operation_set_password(op, credentials->password.c_str());
    // The caller's domain comes first, then the one suggested with the question, then none.
    g_mount_operation_set_domain(op, credentials->domain.empty()
                                         ? (defaultDomain ? defaultDomain : "")
                                         : credentials->domain.c_str());
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
  }
  g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

// Nobody is there to choose an answer, so a question ends the mount with an error instead of
// holding it until the time limit.
void OnAskQuestion(GMountOperation* op, const char*, const char**, gpointer) {
  g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

// The finish call collects the outcome; `done` then lets the loop in AsyncWait::Run stop.
void OnMounted(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<AsyncWait*>(data);
  g_file_mount_enclosing_volume_finish(G_FILE(source), result, &wait->error);
  wait->done = true;
}

void OnUnmounted(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<AsyncWait*>(data);
  g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &wait->error);
  wait->done = true;
}

// The FUSE folder of a connected gvfs share ("" when it is not listed, and
// for kernel mounts, which the path map finds in the mount table).
bool IsListed(const ShareName& name, std::string* folder = nullptr) {
  // The list is read afresh on each call, which is what lets the waiting loops below see a mount
  // come or go.
  for (const Connection& c : ListConnections()) {
    if (EqualNoCase(c.name.server, name.server) && EqualNoCase(c.name.share, name.share)) {
      if (folder) *folder = c.folder;
      return true;
    }
  }
  return false;
}

// gvfs shows a new mount in its FUSE folder a moment after the mount, and
// serves its files a moment later still.
void WaitUntilReachable(const ShareName& name) {
  // 150 rounds of 20 ms make about 3 seconds, plus the time spent listing. Giving up is not
  // reported, so Mount still returns success for a share that is slow to appear.
  for (int i = 0; i < 150; ++i) {
    std::string folder;
    if (IsListed(name, &folder)) {
      if (folder.empty()) return;
      // A listed folder may not answer yet; opening it shows that it does.
      if (DIR* dir = opendir(folder.c_str())) {
        closedir(dir);
        return;
      }
    }
    g_usleep(20000);
  }
}

// Mounts the share and translates GIO's outcome into a Win32 code. `credentials` is changed on the
// way, as the password callback records its progress there.
DWORD Mount(const ShareName& name, Credentials& credentials) {
  GFile* file = g_file_new_for_uri(ShareUri(name, credentials.user).c_str());
  GMountOperation* op = g_mount_operation_new();
  g_signal_connect(op, "ask-password", G_CALLBACK(OnAskPassword), &credentials);
  g_signal_connect(op, "ask-question", G_CALLBACK(OnAskQuestion), nullptr);
  DWORD result = NO_ERROR;
  {
    // The inner scope restores the thread's former default context before the wait for the FUSE
    // folder begins.
    AsyncWait wait;
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, nullptr, OnMounted, &wait);
    wait.Run();
    if (!wait.done) {
      result = ERROR_BAD_NETPATH;
    } else if (wait.error) {
      // Something else may have mounted the share since the caller listed the connections; the
      // wanted state is reached, so this is success.
      if (g_error_matches(wait.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        result = NO_ERROR;
      } else if (credentials.refused ||
                 g_error_matches(wait.error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED) ||
                 g_error_matches(wait.error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) {
        result = ERROR_LOGON_FAILURE;
      } else if (g_error_matches(wait.error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                 g_error_matches(wait.error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTABLE_FILE) ||
                 g_error_matches(wait.error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
        result = ERROR_NO_NETWORK;
      } else {
        result = ERROR_BAD_NETPATH;
      }
    }
  }
  g_object_unref(op);
  g_object_unref(file);
  if (result == NO_ERROR) WaitUntilReachable(name);
  return result;
}

// A snapshot of the names taken by WNetOpenEnum. `next` is the first name not yet handed out, so
// connections made or dropped later do not disturb a running enumeration.
class CNetEnum : public platform::win::CKernelObject {
 public:
  std::vector<std::string> remoteNames;  // CP932
  size_t next = 0;
};

}  // namespace

// Checks the request, then the existing connections, and mounts only if neither settles the
// answer.
DWORD WNetAddConnection2(LPNETRESOURCE lpNetResource, LPCSTR lpPassword, LPCSTR lpUserName, DWORD) {
  ShareName name;
  if (!lpNetResource || !ParseRemoteName(lpNetResource->lpRemoteName, name)) {
    SetLastError(ERROR_BAD_NETPATH);
    return ERROR_BAD_NETPATH;
  }
  if (lpNetResource->lpLocalName && *lpNetResource->lpLocalName) {
    SetLastError(ERROR_BAD_DEVICE);
    return ERROR_BAD_DEVICE;
  }
  Credentials credentials;
  if (lpUserName && *lpUserName) {
    std::string user = platform::text::ToUtf8(lpUserName).value_or("");
    // "DOMAIN\user" names the domain too.
    size_t cut = user.find('\\');
    // "OFFICE\ann" becomes domain "OFFICE" and user "ann"; only the user part takes part in the
    // comparison below.
    if (cut != std::string::npos) {
      credentials.domain = user.substr(0, cut);
      user = user.substr(cut + 1);
    }
    credentials.user = user;
    credentials.password = lpPassword ? platform::text::ToUtf8(lpPassword).value_or("") : "";
    credentials.guest = false;
  }
  // One user name per server, as Windows keeps it.
  for (const Connection& c : ListConnections()) {
    if (!EqualNoCase(c.name.server, name.server)) continue;
    // Tested before the share name, so another user conflicts even on a share that is already
    // connected. A connection whose user is unknown has an empty name and conflicts with a named
    // one too. A guest request skips the test and accepts an existing connection under whatever
    // user.
    if (!credentials.guest && !EqualNoCase(c.user, credentials.user)) {
      SetLastError(ERROR_SESSION_CREDENTIAL_CONFLICT);
      return ERROR_SESSION_CREDENTIAL_CONFLICT;
    }
    if (EqualNoCase(c.name.share, name.share)) return NO_ERROR;
  }
  const DWORD result = Mount(name, credentials);
  SetLastError(result);
  return result;
}

// Unmounts each gvfs mount of the share, which may be several under different users; one success
// is enough for NO_ERROR. A share mounted by the kernel alone answers ERROR_NOT_CONNECTED.
DWORD WNetCancelConnection2(LPCSTR lpName, DWORD, BOOL fForce) {
  ShareName name;
  if (!ParseRemoteName(lpName, name)) {
    SetLastError(ERROR_NOT_CONNECTED);
    return ERROR_NOT_CONNECTED;
  }
  DWORD result = ERROR_NOT_CONNECTED;
  for (const Connection& c : ListConnections()) {
    if (!c.gvfs || !EqualNoCase(c.name.server, name.server) ||
        !EqualNoCase(c.name.share, name.share)) {
      continue;
    }
    // Built from the listed server, share and user instead of the caller's spelling, so that the
    // URI leads to this very mount.
    GFile* file = g_file_new_for_uri(ShareUri(c.name, c.user).c_str());
    // One wait for each mount, since `done` and `error` serve a single call. A failed lookup
    // leaves its error here, and the destructor frees it.
    AsyncWait wait;
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, &wait.error);
    if (mount) {
      g_mount_unmount_with_operation(mount, fForce ? G_MOUNT_UNMOUNT_FORCE : G_MOUNT_UNMOUNT_NONE,
                                     nullptr, nullptr, OnUnmounted, &wait);
      wait.Run();
      if (wait.done && !wait.error) result = NO_ERROR;
      g_object_unref(mount);
    }
    g_object_unref(file);
  }
  if (result == NO_ERROR) {
    // Waits up to about 2 seconds for the share to leave the list, so that a call made right
    // afterwards does not still find it connected.
    for (int i = 0; i < 100 && IsListed(name); ++i) {
      g_usleep(20000);
    }
  }
  SetLastError(result);
  return result;
}

DWORD WNetOpenEnum(DWORD dwScope, DWORD dwType, DWORD, LPNETRESOURCE, HANDLE* lphEnum) {
  if (!lphEnum || dwScope != RESOURCE_CONNECTED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return ERROR_NOT_SUPPORTED;
  }
  auto list = std::make_unique<CNetEnum>();
  // RESOURCETYPE_ANY is zero and cannot be found with a bit test, hence the comparison. Other
  // types give an empty enumeration, not an error.
  if (dwType == RESOURCETYPE_ANY || (dwType & RESOURCETYPE_DISK)) {
    for (const Connection& c : ListConnections()) {
      std::optional<std::string> remote =
          platform::text::ToCp932("\\\\" + c.name.server + "\\" + c.name.share);
      // A name without a CP932 form is left out, as the caller could not be given it unharmed.
      if (remote) list->remoteNames.push_back(*remote);
    }
  }
  *lphEnum = platform::win::RegisterHandle(std::move(list));
  return NO_ERROR;
}

// Works in two passes: the first counts how many entries fit together with their strings, the
// second writes them.
DWORD WNetEnumResource(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize) {
  auto* list = platform::win::LookupHandle<CNetEnum>(hEnum);
  if (!list || !lpcCount || !lpBufferSize) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  if (list->next >= list->remoteNames.size()) {
    *lpcCount = 0;
    return ERROR_NO_MORE_ITEMS;
  }
  const DWORD wanted = *lpcCount;
  // A null buffer counts as no room, so the call falls through to the answer that gives the size
  // needed.
  const size_t capacity = lpBuffer ? *lpBufferSize : 0;
  // Entries first, their strings packed from the end of the buffer.
  size_t entries = 0;
  size_t stringBytes = 0;
  while (list->next + entries < list->remoteNames.size() && entries < wanted) {
    const size_t more = list->remoteNames[list->next + entries].size() + 1;
    // With 48-byte records, names of 11 bytes including the NUL and a 128-byte buffer, one entry
    // needs 59 bytes and two need 118; a third would pass 128, so two are returned.
    if ((entries + 1) * sizeof(NETRESOURCE) + stringBytes + more > capacity) break;
    stringBytes += more;
    ++entries;
  }
  if (entries == 0) {
    *lpBufferSize =
        static_cast<DWORD>(sizeof(NETRESOURCE) + list->remoteNames[list->next].size() + 1);
    SetLastError(ERROR_MORE_DATA);
    return ERROR_MORE_DATA;
  }
  auto* records = static_cast<NETRESOURCE*>(lpBuffer);
  char* strings = static_cast<char*>(lpBuffer) + capacity;
  for (size_t i = 0; i < entries; ++i) {
    const std::string& remote = list->remoteNames[list->next + i];
    // Strings grow downwards while records grow upwards. In the 128-byte case they start at 117
    // and 106, clear of the array that ends at 96; the count above guarantees that the two never
    // meet.
    strings -= remote.size() + 1;
    std::memcpy(strings, remote.c_str(), remote.size() + 1);
    NETRESOURCE r;
    r.dwScope = RESOURCE_CONNECTED;
    r.dwType = RESOURCETYPE_DISK;
    r.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
    r.dwUsage = RESOURCEUSAGE_CONNECTABLE;
    // Points into the caller's buffer, so the name stays valid after the enumeration is closed.
    r.lpRemoteName = strings;
    records[i] = r;
  }
  // Moves on only past entries that were delivered; after ERROR_MORE_DATA the same entry is
  // offered again to a larger buffer.
  list->next += entries;
  *lpcCount = static_cast<DWORD>(entries);
  return NO_ERROR;
}

DWORD WNetCloseEnum(HANDLE hEnum) {
  // The lookup by type comes first, so that a handle it does not find as an enumeration is refused
  // instead of being closed.
  if (!platform::win::LookupHandle<CNetEnum>(hEnum)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  CloseHandle(hEnum);
  return NO_ERROR;
}
