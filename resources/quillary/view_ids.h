// Named ids of the document views' resources (views.cpp): the popups of
// the thumbnail view and the pictures of its items. Their commands are in
// command_ids.h.
#pragma once

namespace resources::view {

// ---- the thumbnail view's popups: one menu, a popup per position ----
constexpr unsigned IDR_THUMB_MENUS = 136;
constexpr int kDocumentPopup = 0;
constexpr int kStackPopup = 1;
constexpr int kBackgroundPopup = 2;
constexpr int kHiddenCommandsPopup = 3;

// ---- pictures ----
constexpr unsigned IDI_GENERIC_DOCUMENT = 229;  // a file type without an icon of its own
// The page arrows of stacks, pressed, and their masks (black: hit region).
constexpr unsigned IDB_PREV_ARROW = 11151;
constexpr unsigned IDB_NEXT_ARROW = 11152;
constexpr unsigned IDB_PREV_ARROW_PRESSED = 703;
constexpr unsigned IDB_NEXT_ARROW_PRESSED = 704;
constexpr unsigned IDB_PREV_PRESSED_MASK = 706;
constexpr unsigned IDB_PREV_ARROW_MASK = 707;
constexpr unsigned IDB_NEXT_PRESSED_MASK = 708;
constexpr unsigned IDB_NEXT_ARROW_MASK = 709;
// The hatch laid over a drop target's picture.
constexpr unsigned IDB_DROP_HATCH = 11045;

}  // namespace resources::view
