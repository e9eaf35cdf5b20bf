// The viewer's pane of a document's own fields: creator, comment, the issue
// date as year, month and day, and the attached text. The viewer window
// fills the fields and reads them back with their modified marks; the pane
// lays them out, labels them, makes them read-only for a read-only document
// and carries out the edit commands while one of them has the focus.
#pragma once

#include <wx/window.h>

#include <string>

class CContextMenuEdit;
class CNumericEdit;
class wxTextCtrl;
class wxUpdateUIEvent;

constexpr int IDC_INFO_YEAR = 3000;
constexpr int IDC_INFO_MONTH = 3001;
constexpr int IDC_INFO_DAY = 3002;
constexpr int IDC_INFO_CREATOR = 3003;
constexpr int IDC_INFO_COMMENT = 3005;  // the attached text shares it

// The edit commands of the viewer's Edit menu.
constexpr int ID_VIEWER_UNDO = 3038;
constexpr int ID_VIEWER_REDO = 3039;
constexpr int ID_VIEWER_WEB_SEARCH = 3040;
constexpr int ID_VIEWER_CUT = 3041;
constexpr int ID_VIEWER_COPY = 3042;
constexpr int ID_VIEWER_PASTE = 3043;
constexpr int ID_VIEWER_DELETE = 3044;
constexpr int ID_VIEWER_SELECT_ALL = 3045;

// Byte limits of the fields, in Shift-JIS.
constexpr int kCreatorBytes = 50;
constexpr int kCommentBytes = 250;

class CViewerInfoPane : public wxWindow {
 public:
  CViewerInfoPane();
  bool Create(wxWindow* parent, int id);

  CContextMenuEdit* Creator() { return m_creator; }
  CContextMenuEdit* Comment() { return m_comment; }
  CNumericEdit* Year() { return m_year; }
  CNumericEdit* Month() { return m_month; }
  CNumericEdit* Day() { return m_day; }
  CContextMenuEdit* AttachedText() { return m_text; }

  // CP932 text of a field.
  static std::string FieldText(const wxTextCtrl* field);
  // Sets a field's text and clears its modified mark.
  static void SetFieldText(wxTextCtrl* field, const std::string& text);

  void Clear();
  void UpdateReadOnly(bool readOnly);
  bool HasEditFocus() const;
  void SetAttachedText(const std::string& text);
  void AppendAttachedText(const std::string& text);
  void AppendComment(const std::string& text);
  bool HasAttachedText() const;
  void OnUpdateEditCommand(wxUpdateUIEvent& event);
  void OnEditCommand(int command);

  void SetBackgroundColourRef(unsigned long colour) { m_background = colour; }

 private:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  wxTextCtrl* FocusedField() const;
  // Searches the web for the field's selection with the chosen service.
  void SearchWeb(wxTextCtrl& field);
  static void Append(wxTextCtrl* field, const std::string& text);

  CContextMenuEdit* m_creator = nullptr;
  CContextMenuEdit* m_comment = nullptr;
  CNumericEdit* m_year = nullptr;
  CNumericEdit* m_month = nullptr;
  CNumericEdit* m_day = nullptr;
  CContextMenuEdit* m_text = nullptr;
  int m_lineHeight = 16;  // c
  int m_labelWidth = 40;  // a
  int m_yearWidth = 40;   // b
  int m_dayWidth = 22;    // a month or day box
  int m_unitWidth = 14;   // the room of a unit label beside a box
  unsigned long m_background = 0xFFF7F7;
};
