// Windows and window messages across the processes of one user.
//
// Registered messages: RegisterWindowMessage gives each name a number of this
// process (0xC000-0xFFFF); between processes a registered message travels by
// its name and arrives under the receiver's own number.
//
// The window directory: a process publishes its top-level windows (class
// name, title, properties) so that the user's other processes can enumerate
// and find them, read their properties, send them messages and ask them to
// come to the front. Directory, sockets and peers are checked to belong to
// this user; anything else is refused.
//
// Receiving: a listener thread accepts the messages of other processes and
// hands each to the incoming-message sink. A window framework sets the sink,
// posts every message into its own queue (the sink runs on the listener
// thread, so it should only queue: wxWidgets' CallAfter, or a queue plus
// wxWakeUpIdle) and, for a sent message, calls Reply once the window's
// handler has returned. Without a sink, messages wait in an internal queue
// that PumpIncoming works off, which is enough for windowless programs.
//
// Windows of this process are the window framework's: the functions below
// only reach other processes' windows through the transport, and answer for
// this process's windows from what was published here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// 0 on failure (empty or over-long name, or all 16384 numbers in use). Names
// compare without regard to ASCII case.
UINT RegisterWindowMessage(LPCSTR name);

// Window properties. A property set on a published window is visible to the
// user's other processes; a property can only be set on a window of this
// process. Names compare without regard to ASCII case.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value);
HANDLE GetProp(HWND hwnd, LPCSTR name);
HANDLE RemoveProp(HWND hwnd, LPCSTR name);

// Calls `callback` for every published top-level window of the user's
// processes, this one included, in the order of publication (a stable
// order), until it returns FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);

// The first published window whose class and title match (null matches
// anything; ASCII case is ignored); null when there is none.
HWND FindWindow(LPCSTR className, LPCSTR windowName);

// The owning thread's id (the process's main thread), and the process id
// through `processId`; 0 for a window that does not exist.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// For this process's windows the window framework's answer (see
// SetLocalWindowCheck); for other processes' windows, published windows of
// live processes.
BOOL IsWindow(HWND hwnd);

namespace platform::ipc {

// The name of a message number registered in this process; empty for any
// other number.
std::string RegisteredMessageName(UINT message);

// The number this process registered for `name`, without registering it; 0
// when the name is unknown here.
UINT FindRegisteredMessage(const std::string& name);

// Publishes (or updates) a top-level window of this process in the window
// directory; the listener is started first, so a window that can be found
// can also be reached. Fails with the last error set (ERROR_ACCESS_DENIED
// when the user's IPC folder is not private).
BOOL PublishWindow(HWND hwnd, LPCSTR className, LPCSTR title);

// Takes a window out of the directory and forgets its properties; call it
// when the window is destroyed.
BOOL UnpublishWindow(HWND hwnd);

// How IsWindow decides for windows of this process; without it, a window of
// this process exists while it is published or carries properties.
void SetLocalWindowCheck(std::function<bool(HWND)> check);

// Sends a message to a window of another process and waits until the
// receiver's handler has returned, at most `timeoutMs` (INFINITE: no
// limit). A registered message travels by name. Fails with
// ERROR_INVALID_WINDOW_HANDLE when the process is gone or dies meanwhile (at
// once, not after the time-out), ERROR_TIMEOUT when the time runs out,
// ERROR_INVALID_PARAMETER for a window of this process or a number above
// 0xBFFF that was not registered here.
BOOL SendRemoteMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                       LRESULT* result);

// Queues a message for a window of another process and returns at once.
// Messages posted from one process to another arrive in posting order.
// ERROR_NOT_ENOUGH_QUOTA when the receiver's queue is full.
BOOL PostRemoteMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What a bring-to-front request asks of the receiving window framework, in
// this order.
constexpr DWORD kFrontRestoreIfMinimized = 0x1;  // ShowWindow(SW_RESTORE) when iconic
constexpr DWORD kFrontForeground = 0x2;          // SetForegroundWindow
constexpr DWORD kFrontLastActivePopup = 0x4;     // then its last active pop-up
constexpr DWORD kFrontRaiseNoActivate = 0x8;     // raised above others, focus left where it is

// Asks the process that owns `hwnd` to bring it to the front.
BOOL RequestBringToFront(HWND hwnd, DWORD what);

enum class IncomingKind {
  kSent,          // a synchronous send: the sender waits for Reply
  kPosted,        // a posted message
  kBringToFront,  // a bring-to-front request (FrontFlags says what)
};

namespace detail {
class CReplySlot;
}

// One message from another process, addressed to a window of this one.
// Copies share one reply: the first Reply (or Fail) counts. When the last
// copy of a sent message is destroyed without a reply, the sender's call
// fails with ERROR_INVALID_WINDOW_HANDLE.
class CIncomingMessage {
 public:
  CIncomingMessage() = default;
  CIncomingMessage(IncomingKind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                   DWORD frontFlags, DWORD senderProcessId,
                   std::shared_ptr<detail::CReplySlot> reply);

  IncomingKind Kind() const { return m_kind; }
  HWND Window() const { return m_hwnd; }
  UINT Message() const { return m_message; }  // this process's number
  WPARAM WParam() const { return m_wParam; }
  LPARAM LParam() const { return m_lParam; }
  DWORD FrontFlags() const { return m_frontFlags; }
  DWORD SenderProcessId() const { return m_senderProcessId; }
  bool NeedsReply() const { return m_kind == IncomingKind::kSent; }

  // Completes a sent message with the handler's result (no effect for other
  // kinds, and after the first reply).
  void Reply(LRESULT result) const;
  // Completes a sent message as failed; the sender's last error is `error`
  // (ERROR_INVALID_WINDOW_HANDLE when the window does not exist).
  void Fail(DWORD error) const;

 private:
  IncomingKind m_kind = IncomingKind::kPosted;
  HWND m_hwnd = nullptr;
  UINT m_message = 0;
  WPARAM m_wParam = 0;
  LPARAM m_lParam = 0;
  DWORD m_frontFlags = 0;
  DWORD m_senderProcessId = 0;
  std::shared_ptr<detail::CReplySlot> m_reply;
};

// Receives every incoming message on the listener thread (see the top of
// this file). A null sink returns to the internal queue; messages already
// queued there are handed to a new sink at once.
using IncomingMessageSink = std::function<void(CIncomingMessage)>;
void SetIncomingMessageSink(IncomingMessageSink sink);

// Starts the listener without publishing a window. Idempotent.
BOOL StartListening();

// Works off the internal queue on the calling thread: waits up to
// `timeoutMs` for the first message, then handles every waiting one with
// `handler`, whose result is the reply to a sent message. Returns how many
// were handled. Only for processes that set no sink.
using IncomingHandler = std::function<LRESULT(const CIncomingMessage&)>;
std::size_t PumpIncoming(DWORD timeoutMs, const IncomingHandler& handler);

}  // namespace platform::ipc
