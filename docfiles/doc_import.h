// The document import: outside files become documents of a desktop folder
// (stored file, item row, position, thumbnail, text, stacks of pages), the
// registration of files lying in a folder, dropped files and folders, and
// the thumbnails of document files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "docfiles/storage_format.h"
#include "store/records.h"

class CDesktopDb;
class CFilingStore;

// Results of ImportFileByKind.
constexpr int IMPORT_DONE = 1;
constexpr int IMPORT_REFUSED = 0;  // told to the user; the caller goes on
constexpr int IMPORT_STOP = -1;    // cancelled or a failure told; the run stops

// ---- thumbnails ----

// Makes the thumbnail of a document into `thumb`: mode 0 nothing, 2 import,
// 3 an explicit refresh. Without a path an image comes from the main
// imaging control's current picture. True when `thumb` was filled; on most
// failures thumb.ItemNo becomes -1 (no row to write).
bool RenderFileImage(int mode, ThumbRecord& thumb, const ItemRecord& item, const std::string* path,
                     bool* cancelled = nullptr, bool skipAllowed = false);
// The size a picture of `width` x `height` pixels is reduced to for its
// thumbnail: its longer side 237 pixels, the shorter at least 1.
void ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight);
// A chosen picture, the one in `control`, made into a document's thumbnail:
// shown with its shorter side 103 pixels and no side over 210, stored at
// twice that size (a 1-bit picture through 8-bit grey), as JPEG from 16
// bits per pixel up, else as an 8-bit PNG. Fills ThumbData and the two
// sizes; false when the control holds no picture or it cannot be encoded.
bool MakeChosenThumbnail(CLead& control, ThumbRecord& thumb);

// ---- registration of one file lying in the folder's directory ----

struct RegisterOptions {
  CDesktopDb* db = nullptr;  // null: the current desktop's
  bool fromControl = false;  // the page image is held by the main imaging control
  int renderMode = 2;
  TextRecord* text = nullptr;    // in: a text to store; out: the text stored (ItemNo 0: none)
  ThumbRecord* thumb = nullptr;  // in: a ready thumbnail; out: the one made
  ItemRecord* outItem = nullptr;
};

// True when the caller must stop (folder limit, or an expansion stopped).
bool ImportFilesToFolder(FolderRecord& folder, const std::string& folderPath,
                         const std::string& fileName, LONG& count, int limit,
                         const RegisterOptions& options);

// ---- import of one outside file ----

struct PreparedPicture;

struct ImportRequest {
  CDesktopDb* db = nullptr;             // null: the current desktop's
  IImportProgress* progress = nullptr;  // or none
  ItemRecord* outItem = nullptr;        // the last row written (a stack's for several pages)
  ThumbRecord* outThumb = nullptr;      // in: a ready thumbnail; out: the one made
  std::string path;
  std::string folderPath;  // the folder's directory, without a trailing "\"
  std::string title;       // the document's name with extension; empty: the file's own
  bool hasPosition = false;
  LONG x = 0;
  LONG y = 0;
  bool fromScanner = false;
  bool textGiven = false;
  std::string text;
  bool asShortcut = false;
  // What a worker read of the picture ahead of its import (see
  // CImportPreparer), or none.
  const PreparedPicture* prepared = nullptr;
};

int ImportFileByKind(const ImportRequest& request, FolderRecord& folder);

// Imports `files` one after the other into the folder (its directory
// `folderPath`), in their order, as the Import command does: worker
// threads read the pictures ahead (see CImportPreparer) while each file is
// stored and its rows written here; of several files, the pages are
// announced to the recognition (AnnounceImportPages) first. `beforeFile(i,
// path)` runs before file i, for the first file before the announcement;
// `wait` runs every few milliseconds while a worker is still reading the
// next file. Ends at the first IMPORT_STOP; answers the results so far.
std::vector<int> ImportChosenFiles(
    const std::vector<std::string>& files, const std::string& folderPath, FolderRecord& folder,
    IImportProgress* progress,
    const std::function<void(std::size_t, const std::string&)>& beforeFile = {},
    const std::function<void()>& wait = {}, int workers = 0);

// Tells the OCR engine which pages (an image file's path and page) the
// import is about to recognise, when the import or scan settings have them
// recognised as they are, so that it can read them ahead.
void AnnounceImportPages(const std::vector<std::pair<std::string, int>>& pages, bool fromScanner);

// Imports directory + files[i] titled titles[i] (with the whole companion
// file directory + companions[i] as its text when given) and stacks the
// results under stackTitle (then stackTitle + "(0)", "(1)", ...).
// IMPORT_DONE when every file was imported (and stacked when there were
// several), IMPORT_STOP when the user stopped, IMPORT_REFUSED when a file
// was refused or the stack could not be made (told to the user).
int ImportFileStack(CDesktopDb* db, IImportProgress* progress, const std::string& stackTitle,
                    const std::string& directory, const std::vector<std::string>& files,
                    const std::vector<std::string>* companions,
                    const std::vector<std::string>& titles, const std::string& folderPath,
                    const POINT* position, bool fromScanner, FolderRecord& folder);

// ---- dropped files and folders ----

// The progress dialog the drop shows; the application installs its dialog
// here, otherwise the import runs without one.
using ImportProgressFactory = std::function<std::unique_ptr<IImportProgress>(int total)>;
void SetImportProgressFactory(ImportProgressFactory factory);

// op 3 makes shortcuts, anything else copies. True when every file and
// folder was imported; false when one was missing or refused, the user
// stopped, or the target could not be used (each failure is told to the
// user where it happens).
bool ImportDroppedFiles(int op, const FolderRecord& folder, const std::vector<std::string>& drop,
                        bool hasPosition, LONG x, LONG y);

// Fills the filing store's import hook with the registration above; the
// import then works with that store (TheFilingStore() until then).
void InstallDocumentImport(CFilingStore& store);
CFilingStore& ImportStore();
