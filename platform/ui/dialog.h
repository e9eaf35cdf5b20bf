// Dialogs built from dialog templates (resource_data.h), with controls by
// their numeric ids, data exchange with members (DDX) and the usual modal
// and modeless life:
//
//   class CDlgName : public CDialog {
//    public:
//     CDlgName() : CDialog(IDD_NAME) {}
//     std::string m_name;
//    protected:
//     void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1001, m_name); }
//   };
//   CDlgName dlg;
//   if (dlg.DoModal() == IDOK) use(dlg.m_name);
//
// Buttons, Enter and Escape arrive as commands of their ids: IDOK runs
// OnOK, IDCANCEL (also Escape and the close box) OnCancel, other ids the
// class's EVT_BUTTON entries. Modal runs go through the modal hook.
//
// The window lives as long as the object: DestroyWindow (modeless) hides it
// and retires its handle; the object's destructor frees it. A dialog that
// deletes itself does so in PostNcDestroy with Destroy().
#pragma once

#include <wx/dialog.h>

#include <string>

#include "platform/ui/resource_data.h"
#include "platform/ui/winuser.h"

class CDialog;

// One run of data exchange between a dialog's controls and its members.
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

  // The control with that id; null (reported as a program error) when the
  // template has none.
  wxWindow* PrepareCtrl(int id);
  // Ends a failed validation: UpdateData returns FALSE.
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
};

class CDialog : public wxDialog {
 public:
  explicit CDialog(UINT templateId, wxWindow* parent = nullptr,
                   const platform::ui::res::Module* module = nullptr);
  ~CDialog() override;

  // Modal run: IDOK, IDCANCEL or the EndDialog value; -1 when the template
  // is missing. The owner is the given parent, else the main window.
  virtual INT_PTR DoModal();

  // Modeless creation from the template, shown when the template says so.
  BOOL Create(UINT templateId, wxWindow* parent = nullptr);
  BOOL Create(wxWindow* parent = nullptr) { return Create(m_templateId, parent); }
  // Ends a modeless dialog's window (see the top of this file).
  virtual BOOL DestroyWindow();

  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* pDX);
  // Called after DestroyWindow retired the window.
  virtual void PostNcDestroy();

  // FALSE when validation failed (a message was shown, the control has the
  // focus).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Controls by id. GetDlgItem reports a missing id as a program error.
  wxWindow* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const char* text);
  std::string GetDlgItemText(int id) const;
  // Puts `replacement` (created with this dialog as parent) in the place,
  // size, tab position, visibility and state of control `id`, gives it the
  // id, and destroys the original. For controls of classes of their own.
  wxWindow* ReplaceDlgItem(int id, wxWindow* replacement);
  // Gives `item` (a control of this dialog) the height the toolkit needs
  // for it when the template gave it less: the controls below it and the
  // dialog's foot move down by the difference. Nothing moves otherwise.
  void GiveDlgItemItsHeight(wxWindow* item);

  // As if the user pressed the button with that id (or Enter / Escape for
  // IDOK / IDCANCEL).
  void PressButton(int id);
  // Sets a control as the user would type or click (see ControlFill in
  // modal_hook.h); false when the control cannot take the value.
  bool FillControl(int id, const std::string& value);

  UINT GetTemplateId() const { return m_templateId; }
  bool IsDialogEnded() const { return m_ended; }
  int GetDialogResult() const { return m_result; }
  // The window's handle; null before creation and after DestroyWindow.
  HWND GetSafeHwnd() const;

  // Builds the window and its controls from the template (hidden) and runs
  // OnInitDialog; used by DoModal, Create and the modal hook.
  bool CreateFromTemplate(wxWindow* parent);

  // The template the window was built from; null before creation.
  const platform::ui::res::Dialog* GetTemplate() const { return m_template; }

 private:
  friend class CDataExchange;
  friend void DDX_Radio(CDataExchange* pDX, int firstId, int& value);

  void BuildControls();
  void FitCaption();
  void RetireWindow();
  void OnButton(wxCommandEvent& event);
  void OnCommandMessage(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  void OnParentDestroyed(wxWindowDestroyEvent& event);
  int DefaultButtonId() const;

  UINT m_templateId;
  wxWindow* m_parentWnd;
  const platform::ui::res::Module* m_module;
  const platform::ui::res::Dialog* m_template = nullptr;
  bool m_windowCreated = false;
  // Between creation and DestroyWindow (the window's handle is valid).
  bool m_windowLive = false;
  bool m_ended = false;
  int m_result = 0;

  wxDECLARE_EVENT_TABLE();
};

// Data exchange. Text is CP932. An int that does not parse shows "整数を入力
// してください。" and fails the exchange.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
// Check boxes: 0 unchecked, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// The index of the selected radio button of the group that starts at
// firstId; -1 when none is selected.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value);
// Selection index of a combo box or list box; -1 for none.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);

void ReportDdxControlMismatch(CDataExchange* pDX, int id, wxWindow* window);

// Binds a member pointer to the control with that id; a control of another
// class is a program error.
template <typename T>
void DDX_Control(CDataExchange* pDX, int id, T*& control) {
  wxWindow* window = pDX->PrepareCtrl(id);
  control = dynamic_cast<T*>(window);
  if (window && !control) ReportDdxControlMismatch(pDX, id, window);
}
