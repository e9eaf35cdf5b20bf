#include "platform/ui/message_queue.h"

#include <cxxabi.h>
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/ipc/ipc.h"
#include "platform/ui/log.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/wx_text.h"
#include "platform/win/winerror.h"

namespace platform::ui {
namespace {

// Called once per sent message after its handler ran (delivered = true, the
// handler's result) or when its window no longer existed (false, 0).
using ReplyFunction = std::function<void(bool delivered, LRESULT result)>;

struct QueuedMessage {
  enum class Kind { Posted, Sent, BringToFront };
  Kind kind = Kind::Posted;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD frontFlags = 0;
  ReplyFunction reply;
  // The key state of the input during which it was posted (posted on this
  // thread only).
  MessageKeys keys;
};

void LogDrop(UINT message, HWND hwnd, const char* why) {
  char text[128];
  std::snprintf(text, sizeof(text), "message 0x%04X to window %p dropped: %s", message,
                static_cast<void*>(hwnd), why);
  LogLine(text);
}

// What a bring-to-front request from another process asks of a top-level
// window: restore it, raise it, then raise the window it has open in front
// of it (its last active pop-up).
void BringToFront(HWND hwnd, DWORD what) {
  auto* window = dynamic_cast<wxTopLevelWindow*>(FromHwnd(hwnd));
  if (!window) return;
  if ((what & ipc::kFrontRestoreIfMinimized) && window->IsIconized()) window->Iconize(false);
  if (what & ipc::kFrontForeground) window->Raise();
  if (what & ipc::kFrontRaiseNoActivate) RaiseWindowWithoutActivating(hwnd);
  if (what & ipc::kFrontLastActivePopup) {
    wxTopLevelWindow* popup = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* tlw = dynamic_cast<wxTopLevelWindow*>(w);
      if (tlw && tlw != window && tlw->IsShown() && tlw->GetParent() == window) popup = tlw;
    }
    if (popup) popup->Raise();
  }
}

// The queue. It is drained by an event on the toolkit's own pending-event
// list, which wakes the event loop from any thread.
class CMessageQueue : public wxEvtHandler {
 public:
  static CMessageQueue& Instance() {
    // Never destroyed: other threads may still post while the process ends.
    static CMessageQueue* queue = new CMessageQueue;
    return *queue;
  }

  void Push(QueuedMessage message) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(std::move(message));
    WakeLocked();
  }

  // Delivers the messages that are waiting now; later ones get the next
  // turn, so a handler that keeps posting cannot starve input and painting.
  // Re-entrant: a handler that pumps delivers the following messages itself.
  void Drain() {
    size_t budget;
    {
      std::lock_guard lock(m_mutex);
      budget = m_messages.size();
    }
    while (budget-- > 0) {
      QueuedMessage message;
      {
        std::lock_guard lock(m_mutex);
        if (m_messages.empty()) break;
        message = std::move(m_messages.front());
        m_messages.pop_front();
      }
      Deliver(message);
    }
    std::lock_guard lock(m_mutex);
    if (!m_messages.empty()) WakeLocked();
  }

 private:
  CMessageQueue() { Bind(wxEVT_THREAD, &CMessageQueue::OnWake, this); }

  void WakeLocked() {
    if (m_wakePending) return;
    m_wakePending = true;
    QueueEvent(new wxThreadEvent(wxEVT_THREAD));
  }

  void OnWake(wxThreadEvent&) {
    {
      std::lock_guard lock(m_mutex);
      m_wakePending = false;
    }
    Drain();
  }

  static void Deliver(QueuedMessage& message) {
    if (message.kind == QueuedMessage::Kind::BringToFront) {
      BringToFront(message.hwnd, message.frontFlags);
      return;
    }
    const CPostedKeysScope keys(message.keys);
    if (message.kind == QueuedMessage::Kind::Posted) {
      // Posted messages pass the application's pre-translation, as messages
      // taken from a thread's queue do; sent ones go straight to the window.
      MSG msg;
      msg.hwnd = message.hwnd;
      msg.message = message.message;
      msg.wParam = message.wParam;
      msg.lParam = message.lParam;
      if (PreTranslatePostedMessage(msg)) return;
    }
    wxWindow* window = FromHwnd(message.hwnd);
    if (!window) {
      LogDrop(message.message, message.hwnd, "the window no longer exists");
      if (message.reply) message.reply(false, 0);
      return;
    }
    LRESULT result = DispatchWindowMessage(window, message.message, message.wParam, message.lParam);
    if (message.reply) message.reply(true, result);
  }

  std::mutex m_mutex;
  std::deque<QueuedMessage> m_messages;
  bool m_wakePending = false;
};

// A send from a thread other than the user-interface thread waits here.
struct SendWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool delivered = false;
  LRESULT result = 0;
};

BOOL SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                         LRESULT* result) {
  auto wait = std::make_shared<SendWait>();
  QueuedMessage queued;
  queued.kind = QueuedMessage::Kind::Sent;
  queued.hwnd = hwnd;
  queued.message = message;
  queued.wParam = wParam;
  queued.lParam = lParam;
  queued.reply = [wait](bool delivered, LRESULT r) {
    std::lock_guard lock(wait->mutex);
    wait->finished = true;
    wait->delivered = delivered;
    wait->result = r;
    wait->done.notify_all();
  };
  CMessageQueue::Instance().Push(std::move(queued));
  std::unique_lock lock(wait->mutex);
  if (timeoutMs == INFINITE) {
    wait->done.wait(lock, [&] { return wait->finished; });
  } else if (!wait->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return wait->finished; })) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  if (!wait->delivered) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (result) *result = wait->result;
  return TRUE;
}

BOOL Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
  if (result) *result = 0;
  if (IsRemoteHwnd(hwnd)) {
    return ipc::SendRemoteMessage(hwnd, message, wParam, lParam, timeoutMs, result);
  }
  if (!IsLiveLocalHwnd(hwnd)) {
    if (hwnd) LogDrop(message, hwnd, "no such window");
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!wxThread::IsMain()) {
    if (!wxTheApp) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return SendFromOtherThread(hwnd, message, wParam, lParam, timeoutMs, result);
  }
  wxWindow* window = FromHwnd(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LRESULT r = DispatchWindowMessage(window, message, wParam, lParam);
  if (result) *result = r;
  return TRUE;
}

// Hands what other processes send into the queue (on the listener thread).
void OnIncoming(ipc::CIncomingMessage incoming) {
  QueuedMessage queued;
  queued.hwnd = incoming.Window();
  queued.message = incoming.Message();
  queued.wParam = incoming.WParam();
  queued.lParam = incoming.LParam();
  switch (incoming.Kind()) {
    case ipc::IncomingKind::kPosted:
      queued.kind = QueuedMessage::Kind::Posted;
      break;
    case ipc::IncomingKind::kSent:
      queued.kind = QueuedMessage::Kind::Sent;
      queued.reply = [incoming](bool delivered, LRESULT result) {
        if (delivered) {
          incoming.Reply(result);
        } else {
          incoming.Fail(ERROR_INVALID_WINDOW_HANDLE);
        }
      };
      break;
    case ipc::IncomingKind::kBringToFront:
      queued.kind = QueuedMessage::Kind::BringToFront;
      queued.frontFlags = incoming.FrontFlags();
      break;
  }
  CMessageQueue::Instance().Push(std::move(queued));
}

std::string ClassNameOf(const wxWindow& window) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(window).name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : typeid(window).name();
  std::free(name);
  return result;
}

// Top-level windows are listed in the directory of windows that other
// processes enumerate, from the moment they have a handle or are shown
// (again when shown, with the title they then have) to their destruction.
class CWindowPublisher : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_CREATE && type != wxEVT_SHOW) return Event_Skip;
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    if (window && !window->IsBeingDeleted()) PublishTopLevelWindow(window);
    return Event_Skip;
  }
};

CWindowPublisher* g_publisher = nullptr;

}  // namespace

void PublishTopLevelWindow(wxWindow* window) {
  auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window);
  if (!g_publisher || !topLevel) return;
  const std::string title = FromWx(topLevel->GetTitle());
  ipc::PublishWindow(GetHwnd(window), ClassNameOf(*window).c_str(), title.c_str());
}

void ConnectCrossProcessMessages(bool connect) {
  if (connect) {
    ipc::SetLocalWindowCheck([](HWND hwnd) { return IsLiveLocalHwnd(hwnd); });
    ipc::SetIncomingMessageSink(&OnIncoming);
    // Any window of this process can be reached once its handle is known,
    // whether or not it is listed.
    ipc::StartListening();
    if (!g_publisher) {
      g_publisher = new CWindowPublisher;
      wxEvtHandler::AddFilter(g_publisher);
    }
  } else {
    ipc::SetIncomingMessageSink(nullptr);
    if (g_publisher) {
      wxEvtHandler::RemoveFilter(g_publisher);
      delete g_publisher;
      g_publisher = nullptr;
    }
  }
}

namespace {

// Dispatches the waiting events of `categories` on the user-interface
// thread, in the active loop or one made for the moment.
bool YieldForOnWindowThread(long categories) {
  if (!wxTheApp || !wxThread::IsMain()) return false;
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(categories);
  } else {
    wxGUIEventLoop temporary;
    wxEventLoopActivator activate(&temporary);
    temporary.YieldFor(categories);
  }
  return true;
}

}  // namespace

void PumpWaitingMessages() {
  if (YieldForOnWindowThread(wxEVT_CATEGORY_ALL)) CMessageQueue::Instance().Drain();
}

void PumpPaintMessages() { YieldForOnWindowThread(wxEVT_CATEGORY_UI); }

void DispatchPostedMessages() {
  if (!wxThread::IsMain()) return;
  CMessageQueue::Instance().Drain();
}

}  // namespace platform::ui

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace platform::ui;
  if (IsRemoteHwnd(hWnd)) return platform::ipc::PostRemoteMessage(hWnd, msg, wParam, lParam);
  if (!IsLiveLocalHwnd(hWnd)) {
    LogDrop(msg, hWnd, "no such window");
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  QueuedMessage queued;
  queued.hwnd = hWnd;
  queued.message = msg;
  queued.wParam = wParam;
  queued.lParam = lParam;
  if (wxThread::IsMain()) queued.keys = CurrentMessageKeys();
  CMessageQueue::Instance().Push(std::move(queued));
  return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  platform::ui::Send(hWnd, msg, wParam, lParam, INFINITE, &result);
  return result;
}

LRESULT SendMessageTimeout(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT /*flags*/,
                           UINT timeoutMs, DWORD_PTR* result) {
  LRESULT r = 0;
  const BOOL ok = platform::ui::Send(hWnd, msg, wParam, lParam, timeoutMs, &r);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return ok;
}
