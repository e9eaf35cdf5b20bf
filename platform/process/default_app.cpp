// Opening a document with the desktop's default application for its content
// type (GIO): the application is started by its desktop entry with the file
// as an argument, never through a shell. Programs, scripts and desktop
// entries are not started: their folder is opened instead, so that a
// document can never run code of its own.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/process/paths.h"
#include "platform/process/process.h"
#include "platform/win/winerror.h"

namespace platform::process {
namespace {

constexpr INT kStarted = 42;

template <typename T>
struct GFree {
  T* p = nullptr;
  ~GFree() {
    if (p) g_object_unref(p);
  }
};

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// Whether opening the file would run code: an executable file, a script, a
// program of another system or a desktop entry.
bool IsRunnable(const std::string& posix, const struct stat& st, const char* type) {
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  for (const char* tail : {".desktop", ".exe", ".com", ".bat", ".cmd", ".sh", ".msi", ".scr"})
    if (EndsWithNoCase(posix, tail)) return true;
  // (Plain text counts as possibly executable to GIO, scripts being text:
  // only the kinds that are programs are refused here.)
  if (!type) return false;
  for (const char* runnable :
       {"application/x-desktop", "application/x-executable", "application/x-sharedlib",
        "application/x-shellscript", "application/x-ms-dos-executable", "application/x-msdownload",
        "application/x-perl", "text/x-python", "application/x-ruby"})
    if (g_content_type_is_a(type, runnable)) return true;
  return false;
}

void ChangeFolder(gpointer folder) {
  if (folder && chdir(static_cast<const char*>(folder)) != 0) _exit(127);
}

INT Launch(GAppInfo* app, const std::string& target, const std::string& directory) {
  GFile* file = g_file_new_for_path(target.c_str());
  GList* files = g_list_append(nullptr, file);
  GError* error = nullptr;
  bool ok = false;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    gchar* uri = g_file_get_uri(file);
    GList* uris = g_list_append(nullptr, uri);
    // The application outlives the request and is no part of this
    // program's output: its own output goes nowhere, as ShellExecute's
    // opener's does, so that it never holds open a terminal or a pipe that
    // this program writes to (and that whoever started it waits on).
    const auto quiet =
        static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    ok = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(app), uris, nullptr, quiet, ChangeFolder,
        directory.empty() ? nullptr : const_cast<char*>(directory.c_str()), nullptr, nullptr,
        &error);
    g_list_free(uris);
    g_free(uri);
  } else {
    ok = g_app_info_launch(app, files, nullptr, &error);
  }
  if (error) g_error_free(error);
  g_list_free(files);
  g_object_unref(file);
  return ok ? kStarted : SE_ERR_ACCESSDENIED;
}

}  // namespace
}  // namespace platform::process

using namespace platform::process;

HINSTANCE OpenWithDefaultApplication(LPCSTR file, LPCSTR directory, bool* shownInFolder) {
  if (shownInFolder) *shownInFolder = false;
  auto result = [](INT value) {
    switch (value) {
      case SE_ERR_FNF:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
      case SE_ERR_PNF:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
      case SE_ERR_ACCESSDENIED:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
      case SE_ERR_NOASSOC:
        SetLastError(ERROR_NO_ASSOCIATION);
        break;
      default:
        SetLastError(0);
        break;
    }
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(value));
  };
  std::string posix, folder;
  if (!file || !*file || !MapPath(file, posix)) return result(SE_ERR_FNF);
  if (directory && *directory) {
    struct stat st;
    if (!MapPath(directory, folder) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return result(SE_ERR_PNF);
  }
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) {
    const std::string parent = posix.substr(0, posix.find_last_of('/') + 1);
    struct stat pst;
    return result(parent.empty() || stat(parent.c_str(), &pst) != 0 ? SE_ERR_PNF : SE_ERR_FNF);
  }
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(posix.c_str(), nullptr, 0, &uncertain);
  if (S_ISREG(st.st_mode)) {
    // Look at the bytes too when the name alone does not tell.
    GFile* gfile = g_file_new_for_path(posix.c_str());
    GFileInfo* info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) {
      if (const char* sniffed = g_file_info_get_content_type(info)) {
        if (uncertain || !g_content_type_is_a(sniffed, "text/plain") ||
            g_content_type_equals(type, "application/octet-stream")) {
          g_free(type);
          type = g_strdup(sniffed);
        }
      }
      g_object_unref(info);
    }
    g_object_unref(gfile);
  }
  INT value = SE_ERR_NOASSOC;
  if (S_ISREG(st.st_mode) && IsRunnable(posix, st, type)) {
    const std::string parent = posix.substr(0, posix.find_last_of('/'));
    GAppInfo* manager = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (manager) {
      value = Launch(manager, parent.empty() ? "/" : parent, folder);
      g_object_unref(manager);
      if (value > 32 && shownInFolder) *shownInFolder = true;
    }
  } else if (GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr) {
    value = Launch(app, posix, folder);
    g_object_unref(app);
  }
  g_free(type);
  return result(value);
}
