// The one rule of every drag, as sequences of what a hand and the program
// do, each with the outcomes it must have: dropped only by the release of
// the button that began it over its own window, cancelled by anything
// else, and nothing begun again until that button is let go.
#include "platform/ui/drag_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ui::CDragModel;
using platform::ui::DragEvent;
using platform::ui::DragInput;
using platform::ui::DragOutcome;
using State = CDragModel::State;

constexpr int kLeft = 1;
constexpr int kMiddle = 2;
constexpr int kRight = 3;

DragEvent Press(int button = kLeft) { return {DragInput::Press, button}; }
DragEvent Release(int button = kLeft, bool overOwner = true) {
  return {DragInput::Release, button, overOwner};
}
DragEvent Move(bool held = true) { return {DragInput::Move, 0, held}; }
DragEvent Begin(int button = kLeft) { return {DragInput::Begin, button}; }
DragEvent Ended(bool held) { return {DragInput::Ended, 0, held}; }
DragEvent Simple(DragInput input) { return {input}; }

const char* Name(DragOutcome outcome) {
  switch (outcome) {
    case DragOutcome::None:
      return "-";
    case DragOutcome::Begun:
      return "begun";
    case DragOutcome::Refused:
      return "refused";
    case DragOutcome::Dropped:
      return "dropped";
    case DragOutcome::Cancelled:
      return "cancelled";
  }
  return "?";
}

struct Case {
  const char* name;
  std::vector<DragEvent> events;
  // The outcome of each event, as Name() writes them, joined by spaces.
  std::string outcomes;
  State end;
};

std::string Outcomes(CDragModel& model, const std::vector<DragEvent>& events) {
  std::string out;
  for (const DragEvent& event : events) {
    if (!out.empty()) out += ' ';
    out += Name(model.Feed(event));
  }
  return out;
}

TEST(DragModelTest, EverySequenceEndsAsTheRuleSays) {
  const std::vector<Case> cases = {
      // Dropped: the button that began it let go over its own window.
      {"plain drop",
       {Press(), Move(), Begin(), Move(), Release()},
       "- - begun - dropped",
       State::Idle},
      {"drop after many moves",
       {Press(), Begin(), Move(), Move(), Move(), Release()},
       "- begun - - - dropped",
       State::Idle},
      {"right-button drag dropped by the right button",
       {Press(kRight), Begin(kRight), Release(kRight)},
       "- begun dropped",
       State::Idle},
      // Let go where it is not its own window: cancelled, and over.
      {"let go over another program's window",
       {Press(), Begin(), Move(), Release(kLeft, false)},
       "- begun - cancelled",
       State::Idle},
      // Another button: cancelled at its press; its release drops nothing,
      // nor does the release of the first button.
      {"second button pressed and let go",
       {Press(), Begin(), Press(kRight), Release(kRight), Move(), Release()},
       "- begun cancelled - - -",
       State::Idle},
      {"third button",
       {Press(), Begin(), Press(kMiddle), Release(kMiddle), Release()},
       "- begun cancelled - -",
       State::Idle},
      {"second and third buttons",
       {Press(), Begin(), Press(kRight), Press(kMiddle), Release(kMiddle), Release(kRight),
        Release()},
       "- begun cancelled - - - -",
       State::Idle},
      // Each outside event cancels a drag and leaves it over while the
      // button is held: moving on begins nothing, the release drops
      // nothing.
      {"Escape",
       {Press(), Begin(), Simple(DragInput::Escape), Move(), Begin(), Move(), Release()},
       "- begun cancelled - refused - -",
       State::Idle},
      {"a menu opened",
       {Press(), Begin(), Simple(DragInput::MenuOpened), Move(), Begin(), Release()},
       "- begun cancelled - refused -",
       State::Idle},
      {"the mouse taken by another window",
       {Press(), Begin(), Simple(DragInput::MouseLost), Begin(), Release()},
       "- begun cancelled refused -",
       State::Idle},
      {"the focus taken by another program",
       {Press(), Begin(), Simple(DragInput::FocusLost), Begin(), Release()},
       "- begun cancelled refused -",
       State::Idle},
      {"the window hidden",
       {Press(), Begin(), Simple(DragInput::Hidden), Begin(), Release()},
       "- begun cancelled refused -",
       State::Idle},
      {"a close asked",
       {Press(), Begin(), Simple(DragInput::CloseAsked), Move(), Release()},
       "- begun cancelled - -",
       State::Idle},
      // A second outside event after the cancel changes nothing.
      {"Escape twice",
       {Press(), Begin(), Simple(DragInput::Escape), Simple(DragInput::Escape)},
       "- begun cancelled -",
       State::Spent},
      // Before the drag begins: the press is spent, no drag begins.
      {"Escape before the drag distance",
       {Press(), Move(), Simple(DragInput::Escape), Move(), Begin(), Release()},
       "- - cancelled - refused -",
       State::Idle},
      {"another button before the drag distance",
       {Press(), Press(kRight), Begin(), Release(kRight), Begin(), Release()},
       "- cancelled refused - refused -",
       State::Idle},
      // After the button is let go, the next press may drag again.
      {"a new drag after a cancelled one",
       {Press(), Begin(), Simple(DragInput::Escape), Release(), Press(), Begin(), Release()},
       "- begun cancelled - - begun dropped",
       State::Idle},
      // Releases the program never saw (let go over another program while
      // nothing held the mouse): the button is up at the next move, or
      // pressed again.
      {"release unseen, found at the next move",
       {Press(), Begin(), Move(false), Press(), Begin(), Release()},
       "- begun cancelled - begun dropped",
       State::Idle},
      {"release unseen, found at the next press",
       {Press(), Begin(), Press(), Begin(), Release()},
       "- begun cancelled begun dropped",
       State::Idle},
      {"release of a cancelled drag unseen",
       {Press(), Begin(), Simple(DragInput::Escape), Move(false), Press(), Begin()},
       "- begun cancelled - - begun",
       State::Dragging},
      // A button held from before the press lets go without effect.
      {"another button let go during the drag",
       {Press(), Begin(), Release(kRight), Release()},
       "- begun - dropped",
       State::Idle},
      // One drag at a time.
      {"a second drag asked for", {Press(), Begin(), Begin()}, "- begun refused", State::Dragging},
      // A window that ends its drag itself: over while the button is held.
      {"ended with the button held",
       {Press(), Begin(), Ended(true), Begin(), Release(), Press(), Begin()},
       "- begun - refused - - begun",
       State::Dragging},
      {"ended with the button up",
       {Press(), Begin(), Ended(false), Press(), Begin()},
       "- begun - - begun",
       State::Dragging},
      // A press not seen (a toolkit control that took it): the window's
      // begin still runs.
      {"begun without a press seen", {Begin(), Release()}, "begun dropped", State::Idle},
      // Nothing runs: outside events change nothing.
      {"idle",
       {Simple(DragInput::Escape), Simple(DragInput::MenuOpened), Release(), Move(false)},
       "- - - -",
       State::Idle},
      // A click: no drag, nothing cancelled.
      {"click", {Press(), Release()}, "- -", State::Idle},
  };
  for (const Case& c : cases) {
    CDragModel model;
    EXPECT_EQ(Outcomes(model, c.events), c.outcomes) << c.name;
    EXPECT_EQ(model.GetState(), c.end) << c.name;
  }
}

}  // namespace
