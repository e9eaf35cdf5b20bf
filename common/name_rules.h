// The rules every name a user gives follows, in one place: the characters a
// document title, data file name or folder name may not hold (each is also
// a file or folder name on disk), the length a file name may reach in
// Shift-JIS bytes, and the numbered forms that make a taken name unique.
// Import, dialogs, views, folder commands and the browser all ask here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The characters a file name cannot hold, in the order the messages that
// refuse a title or a folder name list them: " \ / : < > * ? |
inline constexpr char kForbiddenTitleChars[] = "\"\\/:<>*?|";

// The title dialog's refusal of a name a page may not take (another page's,
// or that of one of the database engine's files beside the desktop's
// database); every other title change refuses an engine file's name so too.
inline constexpr char kTitleInUseText[] = "同名のタイトルが存在します。";
// The refusal of a title that would give a file a name beginning with a
// "." (such a file is hidden, and no document).
inline constexpr char kHiddenTitleText[] = "「.」で始まるタイトルは使用できません。";
// The refusals of a title that would tie the document's file to another
// file of its folder by the name of a file's text ("<name>.txt" beside
// "<name>"): its file would be taken for the other file's text, or the
// other file for its text.
inline constexpr char kTextOfAnotherFileTitleText[] =
    "このタイトルにすると、この文書がフォルダ内の別のファイルのアタッチテキストとみなされます。\n"
    "別のタイトルを指定してください。";
inline constexpr char kAnotherFileAsTextTitleText[] =
    "このタイトルにすると、フォルダ内の別のファイルがこの文書のアタッチテキストとみなされます。\n"
    "別のタイトルを指定してください。";

// The 1-based character position (a double-byte character counts as one)
// of the first forbidden character, or 0 when there is none. Double-byte
// characters, whose trail byte may be a "\" or a "|", never count.
int FindForbiddenNameChar(std::string_view name);
inline bool HasForbiddenTitleChar(std::string_view title) {
  return FindForbiddenNameChar(title) != 0;
}

// A name and extension of a data file may take at most this many bytes
// together, with room left for the "." and the ".TXT" of its companion.
inline constexpr size_t kMaxFileNameBytes = 255;

// -1 empty name; else the 1-based character position of the first of
// " \ / : < > * ? | (a double-byte character counts as one); 0 when none.
int CheckFileNameChars(const std::string& name);
// -1 empty name, -3 empty extension, -5 too long for the ".TXT" companion,
// else a forbidden character's position in the name, or 1000 + its position
// in the extension; 0 when the name may be used.
int CheckFileNameParts(const std::string& name, const std::string& extension);

// The two numbered forms of a taken name: "名前その2" and "名前(2)".
enum class RepeatForm { kSono, kParen };

// Where a taken name is numbered, its form and the first number tried.
struct RepeatRule {
  RepeatForm form;
  int firstNumber;
};
// Stack titles and data file names given by the import, titles given in
// the title dialogs, and copy titles ("のコピーその2").
inline constexpr RepeatRule kSonoRepeat{RepeatForm::kSono, 2};
// A stack made in the thumbnail view titled after one of its documents.
inline constexpr RepeatRule kViewStackRepeat{RepeatForm::kParen, 2};
// The stack that gathers several imported files: "(0)", "(1)" ... follow
// the bare title.
inline constexpr RepeatRule kImportFilesStackRepeat{RepeatForm::kParen, 0};

// `base` followed by `number` in the form: "baseその3", "base(3)".
std::string RepeatedName(std::string_view base, RepeatForm form, int number);

// The first of `base`, then `base` numbered by the rule upwards, that
// `isTaken` does not report taken. `isTaken` gives nullopt when it cannot
// tell (the lookup failed), which ends the search with nullopt.
std::optional<std::string> FirstFreeName(
    std::string_view base, RepeatRule rule,
    const std::function<std::optional<bool>(const std::string&)>& isTaken);
