// Title changes from the document views. A stack's title lives only in the
// database; a document's title is also its file's name, so its file is
// renamed with it. Both answer a result code that the calling view turns
// into a message with TitleErrorText (0 done, -1 refused and already
// reported, a positive code reopens the edit, another negative one does
// not).
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CFilingStore;
class CThumbItemArray;

struct TitleChangeContext {
  CFilingStore* store = nullptr;
  CThumbItemArray* items = nullptr;
  bool showExtension = false;  // titles are edited with "." and the extension
  HWND owner = nullptr;        // owner of the messages
  std::string caption;         // caption of the messages (the program's name)
};

// The code of a name no document's file may take (IsDocumentFileName): one
// of the program's own files, or of the database engine's beside the
// desktop's database.
inline constexpr int kTitleReservedName = 15;
// The code of a name beginning with a "." (a hidden file, no document).
inline constexpr int kTitleHiddenName = 16;
// The codes of a name that would make the file the text of another file of
// its folder, and of one whose text's name another file there has.
inline constexpr int kTitleTextOfAnother = 17;
inline constexpr int kTitleAnotherFileText = 18;

int ChangeTitle(const TitleChangeContext& context, int id, const std::string& oldText,
                const std::string& newText);
int ChangeTitleAndFile(const TitleChangeContext& context, int id, const std::string& oldText,
                       const std::string& newText);
// The message of a result code ("error" for an unknown one); %s is the new
// title.
std::string TitleErrorText(int code, const std::string& newText);
