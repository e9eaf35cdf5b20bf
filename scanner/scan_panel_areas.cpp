// The scan panel's area tool bar: new areas from the paper and card
// presets, the automatic area, area numbers, the scan order and deleting.
#include <wx/menu.h>

#include <cstdio>

#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_sheet.h"
#include "scanner/scan_state.h"
#include "scanner/toolbar_host.h"

namespace scanner {

using platform::ui::GetHwnd;
using platform::ui::ToWx;

namespace {

constexpr int kMaxAreas = 10;
// Lies inside the 2050 to 2081 range that OnAreaCommand passes to AddPreset, beside the paper ids.
constexpr int kCardTen = 2080;

// Sizes are in tenths of a millimetre, so 2100 is 210 mm.
struct Paper {
  const char* label;
  int id, width, height;
};
constexpr Paper kPapers[] = {{"A4", 2052, 2100, 2970},     {"A5", 2054, 1480, 2100},
                             {"B5", 2062, 1820, 2570},     {"B6", 2064, 1280, 1820},
                             {"はがき", 2070, 1000, 1480}, {"名刺", 2072, 900, 550}};

}  // namespace

// The part before the line break describes the command; the part after it is a short label with
// the shortcut key. An unknown id gives an empty text.
std::string AreaToolText(int id) {
  switch (id) {
    case IDC_AREA_NEW:
      return "スキャン範囲を追加する\n範囲の追加 (Ctrl+N)";
    case IDC_AREA_AUTO:
      return "スキャン範囲を自動設定する\n自動範囲 (Ctrl+A)";
    case IDC_AREA_NUMBERS:
      return "スキャン範囲の番号を表示する\n番号表示 (Ctrl+T)";
    case IDC_AREA_UP:
      return "選択した範囲のスキャン順を上げる\n上へ (Shift+↑)";
    case IDC_AREA_DOWN:
      return "選択した範囲のスキャン順を下げる\n下へ (Shift+↓)";
    case IDC_AREA_DELETE:
      return "選択したスキャン範囲を削除する\n削除 (Delete)";
    case IDC_AREA_DELETE_ALL:
      return "すべてのスキャン範囲を削除する\nすべて削除 (Shift+Delete)";
    default:
      return "";
  }
}

// Sets the buttons from the list, the sheet and the two toggles, so it has to run after a change
// to any of them. Does nothing before the bar exists.
void CScanPanelPage::UpdateAreaBar() {
  if (!m_areaBar) return;
  const int count = m_areas->GetAreaCount();
  const int selected = m_areas->SelectedRow();
  const int set = m_sheet.m_pageSet;
  m_areaBar->EnableButton(IDC_AREA_UP, selected > 0);
  m_areaBar->EnableButton(IDC_AREA_DOWN, selected >= 0 && selected < count - 1);
  for (int id : {IDC_AREA_NUMBERS, IDC_AREA_DELETE, IDC_AREA_DELETE_ALL})
    m_areaBar->EnableButton(id, count > 0);
  // A limit of 0 or less means that kMaxAreas alone applies. With a limit of 3, adding stops at
  // three areas.
  const int limit = m_sheet.m_pagesToGo;
  bool canAdd = count < kMaxAreas && (limit <= 0 || count < limit);
  if (set <= 1) {
    m_areaBar->CheckButton(IDC_AREA_AUTO, m_autoArea);
    canAdd = canAdd && !m_autoArea;
  }
  m_areaBar->EnableButton(IDC_AREA_NEW, canAdd);
  m_areaBar->CheckButton(IDC_AREA_NUMBERS, m_showNumbers);
}

void CScanPanelPage::DeleteAllAreas() {
  while (m_areas->GetAreaCount() > 0) {
    // Deleting row 0 until none is left keeps the index passed to the hook valid for the preview,
    // which loses its areas in step with the list.
    m_areas->SelectRow(0);
    m_areas->DeleteRow(0);
    if (m_hooks.deleteArea) m_hooks.deleteArea(0);
  }
}

void CScanPanelPage::AddPreset(int id) {
  const int limit = m_sheet.m_pagesToGo;
  // Counts afresh at each call, so a series of additions stops as soon as the limit is reached.
  auto room = [&] {
    const int n = m_areas->GetAreaCount();
    return n < kMaxAreas && (limit <= 0 || n < limit);
  };
  // Ten cards need an empty list, so existing areas are removed after a confirmation; refusing
  // changes nothing.
  if (id == kCardTen) {
    if (m_areas->GetAreaCount() > 0) {
      if (MessageBox(GetHwnd(this),
                     "現在のスキャン範囲を削除して、新しいスキャン範囲を設定してもよろしいですか?",
                     "スキャン", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
      DeleteAllAreas();
      m_autoArea = false;
    }
    for (int i = 0; i < 10 && room(); ++i)
      AddArea((i % 2) * 900, (i / 2) * 550, 900, 550, "名刺", false);
  } else {
    for (const Paper& p : kPapers)
      if (p.id == id && room()) AddArea(0, 0, p.width, p.height, p.label, false);
  }
  // Selects the last area, which is the new one if any was added.
  if (m_areas->GetAreaCount() > 0) m_areas->SelectRow(m_areas->GetAreaCount() - 1);
}

// Runs one tool bar, menu or shortcut command. A command whose conditions fail falls through to
// the button update, except a refused new area, which returns at once.
void CScanPanelPage::OnAreaCommand(int id) {
  const int set = m_sheet.m_pageSet;
  const int selected = m_areas->SelectedRow();
  auto ask = [&](const char* text) {
    return MessageBox(GetHwnd(this), text, "スキャン", MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  if (id >= 2050 && id <= 2081) {
    AddPreset(id);
  } else if (id == IDC_AREA_NEW) {
    if (m_autoArea || set == 2 || set == 4) return;
    // Page set 3 opens its menu even when the list is full, because the ten-card entry replaces
    // the existing areas; its single card is greyed out instead.
    if (set != 3 && m_areas->GetAreaCount() >= kMaxAreas) return;
    wxMenu menu;
    char text[96];
    int key = 1;
    auto item = [&](const Paper& p) {
      // `key` numbers the access keys in menu order, so A4 reads "A4 (210 × 297) (&1)".
      std::snprintf(text, sizeof text, "%s (%d × %d) (&%d)", p.label, p.width / 10, p.height / 10,
                    key++);
      menu.Append(p.id, ToWx(text));
    };
    if (set <= 1) {
      for (const Paper& p : kPapers) item(p);
    } else if (set == 3) {
      item(kPapers[5]);
      menu.Enable(kPapers[5].id, m_areas->GetAreaCount() < kMaxAreas);
      // Ten cards make no sense when a single page is left to scan.
      if (m_sheet.m_pagesToGo != 1) {
        std::snprintf(text, sizeof text, "%s (&%d)", "名刺10枚", key);
        menu.Append(kCardTen, ToWx(text));
      }
    }
    const wxRect r = m_areaBar->GetButtonRect(IDC_AREA_NEW);
    // Waits until the menu closes and returns wxID_NONE if nothing was chosen.
    const int chosen = GetPopupMenuSelectionFromUser(menu, ScreenToClient(r.GetBottomLeft()));
    if (chosen != wxID_NONE) AddPreset(chosen);
  } else if (id == IDC_AREA_AUTO) {
    if (m_autoArea) {
      // Leaving automatic mode keeps the found area as an ordinary one, renamed as custom, and
      // unlocks the list.
      if (m_areas->GetAreaCount() > 0) {
        const AreaRow& r = m_areas->Model().Row(0);
        m_areas->UpdateArea(0, r.left, r.top, r.width, r.height, "カスタム");
      }
      m_autoArea = false;
      m_areas->SetReadOnly(false);
    } else {
      if (m_areas->GetAreaCount() > 0 && !ask("すべてのスキャン範囲を削除して、自動設定したスキャン"
                                              "範囲を作成します。\nよろしいですか？"))
        return UpdateAreaBar();
      m_autoArea = true;
      m_areas->SetReadOnly(true);
      DeleteAllAreas();
    }
    // Called after the flag and the list have changed; turning the mode on adds no area here, it
    // only passes the new state on.
    if (m_hooks.autoArea) m_hooks.autoArea(m_autoArea);
  } else if (id == IDC_AREA_NUMBERS) {
    m_showNumbers = !m_showNumbers;
    if (m_hooks.showNumbers) m_hooks.showNumbers(m_showNumbers);
  } else if (id == IDC_AREA_UP && selected > 0) {
    // List first, then the hook with the index from before the move; the same order holds for
    // moving down and deleting.
    m_areas->MoveRowUp(selected);
    if (m_hooks.moveAreaUp) m_hooks.moveAreaUp(selected);
  } else if (id == IDC_AREA_DOWN && selected >= 0 && selected < m_areas->GetAreaCount() - 1) {
    m_areas->MoveRowDown(selected);
    if (m_hooks.moveAreaDown) m_hooks.moveAreaDown(selected);
  } else if (id == IDC_AREA_DELETE && selected >= 0) {
    m_areas->DeleteRow(selected);
    if (m_hooks.deleteArea) m_hooks.deleteArea(selected);
    m_autoArea = false;
  } else if (id == IDC_AREA_DELETE_ALL && m_areas->GetAreaCount() > 0) {
    // An empty list stands for the whole glass, as the question tells the user.
    if (!ask(
            "すべてのスキャン範囲を削除して、原稿台全面をスキャン範囲とします。\nよろしいですか？"))
      return UpdateAreaBar();
    DeleteAllAreas();
    m_autoArea = false;
  }
  UpdateAreaBar();
}

}  // namespace scanner
