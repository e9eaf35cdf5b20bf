// The small controls: wrapping statics, the press-to-cancel button, the
// forwarding check list, the colour button's faces and themed part drawing.
#include "views/small_controls.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/gui_testing.h"
#include "views/wrap_static.h"

namespace {

using quillary::testing::CGuiTest;
using quillary::testing::RunUntil;

// Text tests measure and wrap with the same DC and font, so their limits hold whatever the font's
// real metrics. The drawing tests paint on its 400 x 100 bitmap, and the face test reads pixels
// back from it.
class SmallControlsTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    // The toolkit runs only from here on: the DC is made now, not with the fixture.
    m_bitmap = wxBitmap(400, 100, 24);
    m_memory = std::make_unique<wxMemoryDC>(m_bitmap);
    m_memory->SetFont(wxFont(wxFontInfo(10).FaceName("IPAGothic")));
  }
  void TearDown() override {
    // The DC is released while the toolkit still runs, the reverse of the order in SetUp.
    m_memory.reset();
    CGuiTest::TearDown();
  }
  int Width(const std::string& cp932) { return platform::ui::GetTextExtent(*m_memory, cp932).cx; }

  wxBitmap m_bitmap;
  std::unique_ptr<wxMemoryDC> m_memory;
};

TEST_F(SmallControlsTest, WrappingBreaksBetweenCharactersOnly) {
  // ASCII wraps between any two letters.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // With letters of equal width the 26 would fill four lines (8 + 8 + 8 + 2). The check below asks
  // only for more than two, so it does not depend on exact widths.
  const int width = Width("abcdefgh");
  std::vector<std::string> lines = WrapLines(*m_memory, letters, width, WrapBreaks::Collapse);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(Width(line), width);
    joined += line;
  }
  // The joined lines equal the input, so a break neither drops, repeats nor inserts a character.
  EXPECT_EQ(joined, letters);

  // Japanese text never splits a double-byte character ("表" ends in 0x5C).
  const std::string japanese = "表示表示表示表示表示表示";
  lines = WrapLines(*m_memory, japanese, Width("表示表"), WrapBreaks::Collapse);
  ASSERT_GT(lines.size(), 1u);
  for (const std::string& line : lines) {
    // A line cut after a lead byte would end in half a character and fail to convert, so a
    // successful conversion shows that the break fell between characters.
    EXPECT_TRUE(platform::text::ToUtf8(line).has_value()) << line;
    EXPECT_LE(Width(line), Width("表示表"));
  }

  // A control narrower than one character still takes one per line.
  lines = WrapLines(*m_memory, "表示", 1, WrapBreaks::Collapse);
  // No character fits in 1 pixel, yet each line takes one, so no text is lost.
  EXPECT_EQ(lines, (std::vector<std::string>{"表", "示"}));
}

TEST_F(SmallControlsTest, LineBreaksOfTheTwoWrappingStatics) {
  const int wide = 1000;
  // Two line feeds in a row enclose an empty line: Collapse drops it, Buffered keeps it as an
  // empty string.
  EXPECT_EQ(WrapLines(*m_memory, "ab\n\ncd", wide, WrapBreaks::Collapse),
            (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(WrapLines(*m_memory, "ab\n\ncd", wide, WrapBreaks::Buffered),
            (std::vector<std::string>{"ab", "", "cd"}));
  // A CR that fits stays in its line as any character; the LF ends it.
  const std::string crlf = "abcd\r\nef";
  EXPECT_EQ(WrapLines(*m_memory, crlf, wide, WrapBreaks::Buffered),
            (std::vector<std::string>{"abcd\r", "ef"}));
  // Text beyond 309 bytes is cut.
  const std::string longText(400, 'x');
  std::string all;
  // The x's may still wrap at this width, so the lines are joined before their bytes are counted.
  for (const std::string& line : WrapLines(*m_memory, longText, wide, WrapBreaks::Collapse)) all += line;
  EXPECT_EQ(all.size(), 309u);
}

TEST_F(SmallControlsTest, CancelClickButtonCancelsOnThePress) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  frame->Bind(platform::ui::EVT_WINDOW_MESSAGE, [&](platform::ui::CWindowMessageEvent& event) {
    if (event.GetMessage() == WM_COMMAND)
      commands.emplace_back(event.GetWParam(), event.GetLParam());
  });
  // The frame is the parent of both controls and takes them with it when destroyed, so neither is
  // deleted here.
  auto* button = new CCancelClickButton(frame, 3342, "cancel");
  auto* list = new CForwardingCheckListBox(frame, 614);
  list->Append("one");
  frame->Show();

  // No release event follows, so the command can only come from the press.
  wxMouseEvent press(wxEVT_LEFT_DOWN);
  press.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(press);
  ASSERT_TRUE(RunUntil([&] { return !commands.empty(); }));
  // The command carries IDCANCEL instead of the button's own id 3342, and a zero LPARAM instead of
  // a window handle.
  EXPECT_EQ(commands[0].first, static_cast<WPARAM>(IDCANCEL));
  EXPECT_EQ(commands[0].second, 0);

  wxKeyEvent space(wxEVT_KEY_DOWN);
  space.m_keyCode = WXK_SPACE;
  space.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(space);
  ASSERT_TRUE(RunUntil([&] { return commands.size() == 2; }));
  // The list does identify itself: its id 614 in the low word, notification code 1 in the high
  // word, and its window handle as LPARAM.
  EXPECT_EQ(commands[1].first, MAKEWPARAM(614, 1));
  EXPECT_EQ(commands[1].second, reinterpret_cast<LPARAM>(platform::ui::GetHwnd(list)));
  frame->Destroy();
}

TEST_F(SmallControlsTest, ColourButtonFaces) {
  // Right and bottom are exclusive, so the last pixel of the face is (19, 9).
  const RECT r{0, 0, 20, 10};
  struct Case {
    CColorButton::State state;
    wxPoint point;
    wxColour expected;
  } cases[] = {
      {CColorButton::State::Normal, {0, 0}, *wxWHITE},
      {CColorButton::State::Normal, {19, 9}, wxColour(64, 64, 64)},
      {CColorButton::State::Normal, {5, 5}, wxColour(255, 0, 0)},
      {CColorButton::State::Pressed, {0, 0}, *wxBLACK},
      {CColorButton::State::Pressed, {1, 1}, wxColour(128, 128, 128)},
      {CColorButton::State::Focused, {19, 9}, *wxBLACK},
      {CColorButton::State::Focused, {17, 7}, wxColour(128, 128, 128)},
  };
  for (const Case& c : cases) {
    // Each face is painted over the previous one without clearing, so a state must repaint every
    // pixel checked for it.
    CColorButton::DrawFace(*m_memory, r, RGB(255, 0, 0), c.state);
    wxColour got;
    m_memory->GetPixel(c.point, &got);
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.state) << " " << c.point.x << "," << c.point.y;
  }
}

TEST_F(SmallControlsTest, ThemedAndClassicParts) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "parts");
  const RECT r{0, 0, 16, 16};
  CThemeHelper themed(true), classic(false);
  // Result 1 comes from the themed helper and 2 from the classic one; 0 from both means the
  // combination is not handled. Class names match in any case, and states have limits: Button part
  // 1 accepts state 5 but not 6.
  struct Case {
    const char* className;
    int part, state;
    int themedResult, classicResult;
  } cases[] = {
      {"Button", 1, 1, 1, 2},     {"button", 1, 5, 1, 2},    {"Button", 1, 6, 0, 0},
      {"scrollbar", 1, 10, 1, 2}, {"ScrollBar", 3, 3, 1, 2}, {"ScrollBar", 10, 1, 1, 2},
      {"ScrollBar", 10, 3, 0, 0}, {"ScrollBar", 4, 1, 0, 0}, {"Edit", 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + std::to_string(c.part) + " " +
                 std::to_string(c.state));
    EXPECT_EQ(themed.DrawControlPart(frame, c.className, *m_memory, c.part, c.state, r), c.themedResult);
    EXPECT_EQ(classic.DrawControlPart(frame, c.className, *m_memory, c.part, c.state, r),
              c.classicResult);
  }
  COLORREF colour = 0;
  EXPECT_EQ(classic.GetClassThemeColor(frame, "Listview", 1, 1, 3801, colour), 0);
  // Without a theme the plain query above yields 0, while this one falls back to the system colour
  // and reports 2, as classic drawing does.
  EXPECT_EQ(classic.GetThemeColorOrSys(frame, "Button", COLOR_BTNTEXT, colour), 2);
  EXPECT_EQ(colour, GetSysColor(COLOR_BTNTEXT));
  frame->Destroy();
}

}  // namespace
