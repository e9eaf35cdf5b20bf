/*
 * Keeps one state for the button that may drag and answers each event with what the window must
 * do. A press arms it, Begin starts the drag, and the release of that same button returns it to
 * idle. A cancel with the button perhaps still down parks it in Spent, where Begin is refused
 * until that button is released, seen up in a move, or pressed anew.
 */
#include "platform/ui/drag_model.h"

namespace platform::ui {

// m_button is kept, since the release that leaves Spent is matched against it.
DragOutcome CDragModel::Cancel() {
  m_state = State::Spent;
  return DragOutcome::Cancelled;
}

DragOutcome CDragModel::Feed(const DragEvent& event) {
  // Means nothing while idle, when m_button still holds the last drag's button; the cases below
  // therefore test Idle as well.
  const bool ownButton = event.button == m_button;
  switch (event.input) {
    case DragInput::Press:
      if (m_state == State::Idle || ownButton) {
        // A press of the button held means its release went by unseen
        // (let go over another program's window): a new press.
        const bool wasDragging = m_state == State::Dragging;
        m_state = State::Pressed;
        m_button = event.button;
        return wasDragging ? DragOutcome::Cancelled : DragOutcome::None;
      }
      // With button 1 held, a press of button 2 gives Cancelled and Spent, still waiting for
      // button 1; further presses of other buttons then change nothing.
      return m_state == State::Spent ? DragOutcome::None : Cancel();
    case DragInput::Release:
      if (m_state == State::Idle || !ownButton) return DragOutcome::None;
      if (m_state == State::Dragging) {
        m_state = State::Idle;
        return event.flag ? DragOutcome::Dropped : DragOutcome::Cancelled;
      }
      m_state = State::Idle;
      return DragOutcome::None;
    case DragInput::Move:
      if (m_state == State::Idle || event.flag) return DragOutcome::None;
      // The button is up although its release went by unseen.
      if (m_state == State::Dragging) {
        m_state = State::Idle;
        return DragOutcome::Cancelled;
      }
      m_state = State::Idle;
      return DragOutcome::None;
    case DragInput::Begin:
      // A drag may begin with no press seen, and the event then names the button. After a press,
      // the pressed button stays, whatever the event says.
      if (m_state == State::Idle) {
        m_button = event.button;
      } else if (m_state != State::Pressed) {
        return DragOutcome::Refused;
      }
      m_state = State::Dragging;
      return DragOutcome::Begun;
    case DragInput::Ended:
      if (m_state != State::Dragging) return DragOutcome::None;
      // With the button still down the state is Spent, so that the same press cannot begin a
      // second drag.
      m_state = event.flag ? State::Spent : State::Idle;
      return DragOutcome::None;
    case DragInput::Escape:
    case DragInput::MenuOpened:
    case DragInput::MouseLost:
    case DragInput::FocusLost:
    case DragInput::Hidden:
    case DragInput::CloseAsked:
      if (m_state == State::Pressed || m_state == State::Dragging) return Cancel();
      return DragOutcome::None;
  }
  return DragOutcome::None;
}

}  // namespace platform::ui
