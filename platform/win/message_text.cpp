/*
 * Looks up a Win32 error code in a fixed table and copies its Japanese text, with a line ending,
 * into the caller's buffer. FormatMessage checks the flags and buffer first, then scans the table
 * from the top. Each failure returns 0 and leaves its reason in the thread's last error; a
 * successful call does not touch that value.
 */
#include "platform/win/message_text.h"

#include <cstring>

#include "platform/win/winerror.h"

namespace {

struct MessageText {
  DWORD code;
  const char* text;
};

// The codes the file, registry, network and process services report.
const MessageText kTexts[] = {
    {ERROR_SUCCESS, "この操作を正しく終了しました。"},
    {ERROR_INVALID_FUNCTION, "ファンクションが間違っています。"},
    {ERROR_FILE_NOT_FOUND, "指定されたファイルが見つかりません。"},
    {ERROR_PATH_NOT_FOUND, "指定されたパスが見つかりません。"},
    {ERROR_TOO_MANY_OPEN_FILES, "システムはファイルを開くことができません。"},
    {ERROR_ACCESS_DENIED, "アクセスが拒否されました。"},
    {ERROR_INVALID_HANDLE, "ハンドルが無効です。"},
    {ERROR_NOT_ENOUGH_MEMORY, "このコマンドを実行するのに十分な記憶域がありません。"},
    {ERROR_BAD_FORMAT, "間違った形式のプログラムを読み込もうとしました。"},
    {ERROR_INVALID_DATA, "データが無効です。"},
    {ERROR_OUTOFMEMORY, "この操作を完了するのに十分な記憶域がありません。"},
    {ERROR_INVALID_DRIVE, "指定されたドライブが見つかりません。"},
    {ERROR_NOT_SAME_DEVICE, "システムはファイルを別のディスク ドライブに移動できません。"},
    {ERROR_NO_MORE_FILES, "これ以上ファイルがありません。"},
    {ERROR_WRITE_PROTECT, "メディアは書き込み禁止になっています。"},
    {ERROR_NOT_READY, "デバイスの準備ができていません。"},
    {ERROR_SHARING_VIOLATION, "プロセスはファイルにアクセスできません。別のプロセスが使用中です。"},
    {ERROR_LOCK_VIOLATION,
     "プロセスはファイルにアクセスできません。別のプロセスがファイルの一部をロックしています。"},
    {ERROR_HANDLE_EOF, "ファイルの終わりに到達しました。"},
    {ERROR_HANDLE_DISK_FULL, "ディスクがいっぱいです。"},
    {ERROR_NOT_SUPPORTED, "要求はサポートされていません。"},
    {ERROR_BAD_NETPATH, "ネットワーク パスが見つかりません。"},
    {ERROR_NETWORK_ACCESS_DENIED, "ネットワーク アクセスは拒否されました。"},
    {ERROR_BAD_NET_NAME, "ネットワーク名が見つかりません。"},
    {ERROR_FILE_EXISTS, "ファイルがあります。"},
    {ERROR_CANNOT_MAKE, "ディレクトリまたはファイルを作成できません。"},
    {ERROR_INVALID_PARAMETER, "パラメーターが間違っています。"},
    {ERROR_BROKEN_PIPE, "パイプは終了しました。"},
    {ERROR_OPEN_FAILED, "システムは指定されたデバイスまたはファイルを開くことができません。"},
    {ERROR_DISK_FULL, "ディスクに十分な空き領域がありません。"},
    {ERROR_INSUFFICIENT_BUFFER, "システム コールに渡されるデータ領域が小さすぎます。"},
    {ERROR_INVALID_NAME,
     "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。"},
    {ERROR_DIR_NOT_EMPTY, "ディレクトリが空ではありません。"},
    {ERROR_BUSY, "要求されたリソースは使用中です。"},
    {ERROR_ALREADY_EXISTS, "既に存在するファイルを作成することはできません。"},
    {ERROR_FILENAME_EXCED_RANGE, "ファイル名または拡張子が長すぎます。"},
    {ERROR_DIRECTORY, "ディレクトリ名が無効です。"},
    {ERROR_CANCELLED, "この操作はユーザーによって取り消されました。"},
    {ERROR_NOT_CONNECTED, "ネットワーク接続は存在しません。"},
};

}  // namespace

DWORD FormatMessage(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                    va_list*) {
  // Any flag outside these two is refused, including the bits of FORMAT_MESSAGE_MAX_WIDTH_MASK, so
  // a caller cannot ask for wrapped text or for a buffer to be allocated.
  constexpr DWORD kOffered = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~kOffered) != 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const MessageText& m : kTexts) {
    if (m.code != messageId) continue;
    const size_t length = std::strlen(m.text) + 2;  // with "\r\n"
    // The extra byte is for the terminating NUL, which the returned length leaves out. A text of
    // 30 bytes gives a length of 32 and needs a size of at least 33. Nothing is copied when it
    // does not fit; there is no truncation.
    if (length + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, m.text, length - 2);
    // Three bytes, because the NUL that ends the literal is copied along with the CR and LF and
    // terminates the buffer.
    std::memcpy(buffer + length - 2, "\r\n", 3);
    return static_cast<DWORD>(length);
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}
