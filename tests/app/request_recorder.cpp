/*
 * Six registered messages share one handler template, which appends a row to `received` and
 * answers 1. Constructing the recorder creates and shows the window and then tags it. Requests are
 * handled on the window's own message loop, so a test must let messages run before it reads
 * `received`.
 */
#include "request_recorder.h"

#include "app/quillary_app.h"
#include "common/shared_string.h"
#include "platform/ipc/ipc.h"

namespace app_test {

// The parameter is the variable's address because a registered message's number is known only at
// run time. The handler isn't passed the number, so it reads it back through the pointer.
template <const UINT* Message>
LRESULT CRequestRecorder::OnRequest(WPARAM wParam, LPARAM) {
  // As the frame's handlers do: copy the text before returning.
  received.push_back({*Message, wParam, ReceiveSharedString(wParam)});
  return 1;
}

wxBEGIN_EVENT_TABLE(CRequestRecorder, CFrameWnd)
    ON_REGISTERED_MESSAGE(QLRYPOSTPARTWAINHOTSCANMESSAGE,
                          CRequestRecorder::OnRequest<&QLRYPOSTPARTWAINHOTSCANMESSAGE>)
        ON_REGISTERED_MESSAGE(QLRYZM2CONVERTMESSAGE,
                              CRequestRecorder::OnRequest<&QLRYZM2CONVERTMESSAGE>)
            ON_REGISTERED_MESSAGE(QLRYGLP70IMPORTMESSAGE,
                                  CRequestRecorder::OnRequest<&QLRYGLP70IMPORTMESSAGE>)
                ON_REGISTERED_MESSAGE(QLRYURLIMPORTMESSAGE,
                                      CRequestRecorder::OnRequest<&QLRYURLIMPORTMESSAGE>)
                    ON_REGISTERED_MESSAGE(QLRYSENNYOUSCANNERMESSAGE,
                                          CRequestRecorder::OnRequest<&QLRYSENNYOUSCANNERMESSAGE>)
                        ON_REGISTERED_MESSAGE(
                            QLRYCOMMANDLINEIMPORTMESSAGE,
                            CRequestRecorder::OnRequest<&QLRYCOMMANDLINEIMPORTMESSAGE>)
                            wxEND_EVENT_TABLE()

                                CRequestRecorder::CRequestRecorder() {
  Create(nullptr, wxID_ANY, "recorder", wxDefaultPosition, wxSize(200, 120));
  Show();
  // The property is set last because it needs an existing window handle. The value must not be
  // null, since a null property reads like a missing one.
  SetProp(platform::ui::GetHwnd(this), kInstanceWindowProperty, reinterpret_cast<HANDLE>(1));
}

}  // namespace app_test
