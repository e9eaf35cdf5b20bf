// Extension lists: stored as "*.a|*.b|" (each pattern followed by "|"),
// shown and typed as "*.a, *.b"; and the dialog that composes one from the
// offered document kinds.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxListBox;

// "*.a|*.b|" -> "*.a, *.b"; an entry holding a comma is put in double quotes.
std::string ExtensionListToText(const std::string& stored);
// The typed form back to the stored form: blanks trimmed, each entry made
// to begin with "*." ("doc" and ".doc" both give "*.doc"). False for an
// unclosed quote, a text without entries, an entry that is just "*." and an
// entry holding "*", "." or "|" after its first two characters. An empty
// text gives an empty list.
bool ExtensionTextToList(const std::string& text, std::string* stored);

// Which kinds the dialog offers.
enum class ExtensionListKind { None = 0, Search = 1, Print = 2, Thumbnail = 3, PdfPrinter = 4 };

// The entries of a list text as the dialog opens with them: double quotes
// group an entry that holds commas; each entry begins with "*.".
std::vector<std::string> ParseExtensionEntries(const std::string& text);

class CDlgExtensionList : public wxDialog {
 public:
  CDlgExtensionList(wxWindow* parent, const std::string& caption, ExtensionListKind kind,
                    const std::string& listText);

  // After OK: the chosen patterns joined with ", ".
  const std::string& ListText() const { return m_listText; }

  // As the buttons do.
  void Add();
  void Delete();
  void PressOk();
  wxListBox* Chosen() const { return m_chosen; }
  wxListBox* Offered() const { return m_offered; }

 private:
  void UpdateButtons();

  wxListBox* m_chosen;
  wxListBox* m_offered;
  std::vector<int> m_offeredRows;  // the row of each offered entry
  std::string m_listText;
};
