// The bridge between the program's Windows paths (CP932, drive letters, UNC
// names, backslashes) and the POSIX paths (UTF-8) under them.
//
// A drive letter names a POSIX root through the drive map ("Z:" is "/");
// "\\server\share\..." resolves through a mounted share. Each component is
// looked up exactly first and, when that name does not exist, by a
// case-insensitive match in its folder (ASCII and full-width Latin letters),
// so a file created under another case reuses the existing name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// Maps a Windows path (absolute, drive-relative, rooted or relative to the
// current folder; "/" and "\" both separate; "." and ".." are folded) to the
// POSIX path it names. A path that cannot be mapped (no such drive, invalid
// CP932, unmounted share) sets the last error and returns false: 3 (path not
// found) in general, 53 or 67 for a share that is not mounted, 123 for a
// name that is not valid CP932.
bool ToPosixPath(std::string_view windowsCp932, std::string& posixUtf8);

// Maps a POSIX path (absolute, or relative to the current folder) to the
// Windows path the program sees: the drive whose root holds it, else the UNC
// name of the share it lies on, else "Z:". Fails (last error 123) when the
// path has no CP932 form.
bool ToWindowsPath(std::string_view posixUtf8, std::string& windowsCp932);

// The full Windows path of `windowsCp932` without touching the file system:
// relative and drive-relative forms completed from the current folder,
// separators made "\", repeated separators, "." and ".." folded. A trailing
// separator is kept. Returns false (last error 123) for invalid input.
bool GetFullWindowsPath(std::string_view windowsCp932, std::string& fullCp932);

// The boundary of what the user sees and types. Inside, paths are the
// program's Windows paths ("Z:\home\taro\書類"); a user sees and types the
// system's own ("/home/taro/書類"). Every window, message and field that
// shows or takes a path goes through this pair; stored values keep their
// Windows form.
//
// PathForUser: the POSIX path (CP932, as the windows take their text) of a
// Windows path; a trailing separator is kept. A drive's path whose names
// hold characters no Windows name may hold (a name with a double quote) is
// shown under the drive's folder all the same; a path that names no mapped
// place (an unmounted share) is shown as it stands. "" stays "".
std::string PathForUser(std::string_view windowsCp932);
// A text that is a path or a name: an absolute Windows path (a drive's or a
// share's) is shown as PathForUser shows it; any other text (a medium's
// label, a share's description, a bare program name) as it stands.
std::string NameOrPathForUser(std::string_view textCp932);
// A folder's path below a desktop's folder ("a\b", as the folder rows keep
// it), separated as the user's paths are ("a/b").
std::string RelativePathForUser(std::string_view relativeCp932);
// PathFromUser: the Windows path of what the user typed or chose: an
// absolute POSIX path, "~" or "~/..." below the home folder, a path relative
// to the current folder, or a Windows path ("C:\...", "\\server\share"),
// which is taken as it is. False (last error 123) when it has no Windows form
// or is empty.
bool PathFromUser(std::string_view typedCp932, std::string& windowsCp932);
// PathFromArgument: the full Windows path of an argument a start of the
// program was given, in the current folder. Unlike PathFromUser the
// argument is taken exactly as it came: "~" is a name like any other (the
// shell expanded the one it was meant to), and blanks around it are part
// of it. A relative name is completed from the current folder, "\" and "/"
// separating as they do in the program's paths. When the path has no CP932
// form (the current folder is named "café"), each character without one
// becomes "?", which no name the program takes holds: the answer names no
// file then, and still shows which one was meant. False (last error 123)
// for an empty argument or one that is not valid CP932.
bool PathFromArgument(std::string_view argumentCp932, std::string& windowsCp932);

// Whether a file or folder named `name` (one component) is hidden by its
// name alone on this system: a name that begins with "." (not "." and "..").
bool IsHiddenName(std::string_view name);

// The folder of this user's state that the platform layer keeps for itself
// (the attributes of file systems without extended attributes, the records
// of compactions under way): $XDG_STATE_HOME/quillary, or
// ~/.local/state/quillary when XDG_STATE_HOME names no absolute folder. A
// POSIX path; the folder may not exist yet.
std::string LayerStateFolder();

// Whether one file or folder name (CP932, no separator) fits the bound this
// system's file systems set on a name: 255 bytes as the name is stored
// (UTF-8), its extension included. A name with no stored form does not fit.
bool FitsNameBound(std::string_view nameCp932);

// Folds a UTF-8 name for case-insensitive comparison of file names: ASCII and
// full-width Latin letters compare equal to their upper-case forms; nothing
// else is changed.
std::string FoldFileNameCase(std::string_view utf8);

// A fresh folder "<prefix>XXXXXX" (POSIX path) for the work files of other
// programs, in the user's own temporary folder (the one GetTempPath names:
// below $TMPDIR, else /tmp); empty when none can be made.
std::string MakeTempWorkFolder(const char* prefix);

// A work folder of MakeTempWorkFolder, removed with everything in it when
// the object goes; Path() is empty when none could be made.
class CTempWorkFolder {
 public:
  explicit CTempWorkFolder(const char* prefix);
  ~CTempWorkFolder();
  CTempWorkFolder(const CTempWorkFolder&) = delete;
  CTempWorkFolder& operator=(const CTempWorkFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Makes a folder (Windows path, with its parents) that only this user can
// enter (mode 0700), or tightens an existing one of this user to that mode;
// false when it cannot be made or belongs to another user.
bool MakePrivateFolder(std::string_view windowsCp932);

// Removes a POSIX folder with everything in it (or a file); quietly does
// nothing when it is not there.
void RemovePosixTree(const std::string& posix);

// True when the POSIX path names a regular file (a link to one counts).
bool IsPosixRegularFile(const std::string& posix);

// The names of the entries of a POSIX folder, in no particular order;
// empty when it cannot be read.
std::vector<std::string> PosixFolderNames(const std::string& posix);

// Copies a POSIX file, replacing the target when it exists.
bool CopyPosixFileOver(const std::string& from, const std::string& to);

}  // namespace platform::fs
