/*
 * Decides the format, depth and JPEG quality for a page image and writes the stored file.
 * ChooseStorageFormat asks the control what the file is, and ChooseStorageFormatOf maps that to
 * something that can be stored, clearing keepAsIs when the source can't simply be copied. The
 * Apply functions replace a choice by the user's preference. StoreImageFile takes format, depth
 * and quality and either saves from the main imaging control or copies the source, using the
 * stretch from 44 to 84 of the progress bar both ways.
 */
#include "docfiles/storage_format.h"

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/message_box.h"

namespace {

// The copy callback has no argument for the dialog, so it is handed over here. Set just for the
// time of a copy in StoreImageFile, and not owned.
IImportProgress* g_copyProgress = nullptr;

bool In(int v, int low, int high) { return v >= low && v <= high; }

// Black and white 1, greyscale 2, palette 3, full colour 4 (a depth outside
// every class becomes 24 first).
int DepthClass(int format, int& bits) {
  if (bits == 1) return 1;
  if (bits == 0) return 2;
  if (bits == 8) {
    // 8 bits can be grey or palette, and the depth alone doesn't tell which; the format decides.
    const bool greyFormat =
        format == 10 || format == 11 || format == 16 || In(format, 20, 24) || In(format, 80, 83);
    return greyFormat ? 2 : 3;
  }
  if (In(bits, 2, 7)) return 3;
  // This reaches the caller too: a depth of 12 becomes 24 even when ApplyFormatSettings then
  // leaves the format alone.
  if (bits != 16 && bits != 24 && bits != 32) bits = 24;
  return 4;
}

void ApplyFormatSettings(const int (&keys)[4], int comp, int* format, int* bits, int* quality,
                         std::string* ext) {
  const int q = JpegQualityOf(comp);
  // The class has to be taken from the source format, before *format is overwritten below.
  const int cls = DepthClass(*format, *bits);
  const int value = keys[cls - 1];
  struct Choice {
    int format;
    const char* ext;
  };
  static const Choice kTable[4][3] = {
      {{27, "tif"}, {29, "tif"}, {75, "png"}},
      {{10, "jpg"}, {11, "tif"}, {75, "png"}},
      {{17, "tif"}, {75, "png"}, {0, nullptr}},
      {{10, "jpg"}, {11, "tif"}, {75, "png"}},
  };
  // A preference outside 1 to 3, or the empty third palette entry, keeps the format chosen before.
  if (value < 1 || value > 3 || kTable[cls - 1][value - 1].ext == nullptr) return;
  const Choice& choice = kTable[cls - 1][value - 1];
  *format = choice.format;
  if (ext) *ext = choice.ext;
  const bool jpegKind = choice.format == 10 || choice.format == 11;
  switch (cls) {
    case 1:
      *bits = 1;
      *quality = 0;
      break;
    case 2:
      *bits = *bits != 0 ? 8 : 0;
      *quality = jpegKind ? q : 0;
      break;
    case 3:
      // In PNG, palette depths of 2 to 4 become 4 and those of 5 to 8 become 8; in TIFF the depth
      // stays.
      if (choice.format == 75) *bits = *bits < 5 ? 4 : 8;
      *quality = 0;
      break;
    default:
      *bits = 24;
      *quality = jpegKind ? q : 0;
      break;
  }
}

// Folds the ASCII letters of `a` alone, so `b` has to be given in small letters.
bool EqualsNoCase(const std::string& a, const char* b) {
  std::string x = a;
  for (char& c : x) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return x == b;
}

}  // namespace

int JpegQualityOf(int comp) { return comp == 1 ? 100 : comp == 2 ? 2 : 200; }

void ChooseStorageFormat(CLead& control, const std::string& fileName, int* format, int* bits,
                         int* quality, std::string* ext, bool* keepAsIs, int page,
                         int* sourceFormat) {
  int f = 0;
  int b = 0;
  try {
    // A failed call leaves format 0 and depth 0, which ChooseStorageFormatOf turns into a
    // conversion to TIFF.
    if (control.GetFileInfo(fileName.c_str(), page, 0) == 0) {
      f = control.GetInfoFormat();
      b = control.GetInfoBits();
    }
  } catch (...) {
  }
  if (sourceFormat) *sourceFormat = f;
  // An EPS page is drawn when it is loaded: its depth is that of the page
  // the control holds, grey or in colour, not one of the file's.
  if (f == 16 && control.GetBitsPerPixel() > 0) b = control.GetBitsPerPixel();
  ChooseStorageFormatOf(f, b, format, bits, quality, ext, keepAsIs);
}

// keepAsIs is cleared here but not set to true, and ext is written just when it changes, so the
// caller fills in both beforehand. Either may be null.
void ChooseStorageFormatOf(int f, int b, int* format, int* bits, int* quality, std::string* ext,
                           bool* keepAsIs) {
  const int q = JpegQualityOf(TheImportSettings().ImportJpegComp);
  *format = f;
  *bits = b;
  *quality = 0;
  const auto convert = [keepAsIs] {
    if (keepAsIs) *keepAsIs = false;
  };
  // Accepts the listed depths; another one is replaced and forces a conversion. Format 10 at 16
  // bits, for example, ends with 24 bits and keepAsIs false.
  const auto keepOr = [&](std::initializer_list<int> kept, int otherwise) {
    for (int k : kept) {
      if (b == k) return;
    }
    *bits = otherwise;
    convert();
  };
  const auto toTiff = [&] {
    *format = 3;
    if (ext) *ext = "tif";
    if (*bits == 32) *bits = 24;
    convert();
  };
  if (f == 1 || f == 56 || f == 75) {
    keepOr({1, 4, 8, 24}, 24);
  } else if (f == 2) {
    if (!In(b, 1, 8)) {
      *bits = 8;
      convert();
    }
  } else if (f == 3 || f == 17 || f == 87) {
    if (b == 32) {
      *bits = 24;
      convert();
    }
  } else if (f == 4) {
    // Just the reported depth is corrected here; keepAsIs stays as it was, so the file can still
    // be copied.
    if (b != 8 && b != 16 && b != 24 && b != 32) *bits = 24;
  } else if (f == 5) {
    // No library here writes that format: it is stored as TIFF instead.
    toTiff();
  } else if (f == 6 || f == 14 || f == 74) {
    if (f != 6) {
      *format = 6;
      convert();
    }
    keepOr({1, 4, 8, 16, 24, 32}, 24);
  } else if (f == 10 || f == 11) {
    *quality = q;
    keepOr({8, 24}, 24);
  } else if (f == 15) {
    *format = 3;
    *bits = 24;
    if (ext) *ext = "tif";
    convert();
  } else if (f == 16) {
    // Grey pages stay grey; a page in colour keeps its colours.
    if (b != 8) *bits = 24;
  } else if (In(f, 21, 24) || f == 98 || f == 101) {
    *quality = q;
    *bits = 24;
  } else if (In(f, 25, 29) || In(f, 50, 53) || In(f, 69, 73) || In(f, 77, 79)) {
    *bits = 1;
  } else if (f == 54) {
    keepOr({1, 4, 8}, 8);
  } else if (f == 55) {
    keepOr({1, 4, 8, 24, 32}, 24);
  } else if (f == 57 || f == 63 || f == 64) {
    toTiff();
  } else if (f == 76) {
    keepOr({1, 8, 24}, 24);
  } else if (f == 80 || f == 82) {
    keepOr({8, 24}, 24);
  } else if (f == 81 || f == 85 || f == 86 || f == 88 || In(f, 93, 97)) {
    *bits = 24;
  } else if (f == 84) {
    if (b == 16 || b == 32) {
      *format = 6;
      convert();
    } else if (b != 4 && b != 8) {
      *bits = 8;
      convert();
    }
  } else if (f == 89 || f == 90) {
  } else {
    toTiff();
  }
}

void ApplyImportFormatSettings(int* format, int* bits, int* quality, std::string* ext) {
  const ImportSettings& s = TheImportSettings();
  ApplyFormatSettings(s.ImportFormat, s.ImportJpegComp, format, bits, quality, ext);
}

void ApplyScanFormatSettings(int* format, int* bits, int* quality, std::string* ext) {
  const ImportSettings& s = TheImportSettings();
  ApplyFormatSettings(s.ScanFormat, s.ScanJpegComp, format, bits, quality, ext);
}

int CopyProgressCallback(int phase, int done, int total) {
  IImportProgress* progress = g_copyProgress;
  if (!progress) return 0;
  if (phase == 1) {
    if (progress->IsCancelled()) {
      progress->SetFileName("キャンセル処理中...");
      return -1;
    }
    // The copy fills 44 to 84 of the bar: 512 of 1024 gives 44 + 20 = 64. 40LL makes the product
    // 64 bits wide, so it can't overflow an int, and a total of 0 stays at 44.
    progress->SetPos(total > 0 ? 44 + static_cast<int>(40LL * done / total) : 44);
    return 0;
  }
  progress->SetFileName("キャンセル処理中...");
  return 0;
}

bool StoreImageFile(IImportProgress* progress, int kind, const std::string& directory,
                    const std::string& title, std::string* ext, int* format, int bits, int quality,
                    const std::string& source, bool keepAsIs) {
  if (!keepAsIs && (kind == 4 || kind == 5 || kind == 6)) {
    if (*format == 1 && EqualsNoCase(*ext, "dcx")) *ext = "pcx";
    const std::string stored = directory + title + "." + *ext;
    theImagingCtrl.m_progress = {progress, 44, 84, 0, 1};
    theImagingCtrl.SetProgressEvents(TRUE);
    short result = 0;
    try {
      result =
          theImagingCtrl.SaveImageFile(stored.c_str(), static_cast<short>(*format),
                                       static_cast<short>(bits), static_cast<short>(quality), 0);
    } catch (...) {
      result = -1;
    }
    theImagingCtrl.SetProgressEvents(FALSE);
    // Read before m_progress is reset on the next line, which would lose the flag.
    const bool cancelled = theImagingCtrl.m_progress.cancelled != 0;
    theImagingCtrl.m_progress = {};
    // Cancelling is tested before the result, so a save the user stopped shows no error message.
    if (cancelled) {
      DeleteFileForced(stored);
      return true;
    }
    if (result != 0) {
      std::string text;
      if (result == 20005) {
        GetFileErrorText(112, text);
      } else if (result == 20014) {
        GetFileErrorText(19, text);
      } else {
        text = "エラーが発生しました。\n処理を中止します。";
      }
      AfxMessageBox(text.c_str(), MB_OK);
      DeleteFileForced(stored);
      return true;
    }
    if (progress) progress->SetPos(84);
    return false;
  }
  const std::string stored = directory + title + "." + *ext;
  g_copyProgress = progress;
  const int result = CloneFileWithProgress(source, stored, true, &CopyProgressCallback);
  g_copyProgress = nullptr;
  // Any result other than 0 abandons the document, with no message from this function.
  if (result != 0) return true;
  if (progress) progress->SetPos(84);
  // The stored copy keeps the source's time (the copy gives it) but is
  // never read-only.
  const DWORD attributes = GetFileAttributes(stored.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before the read-only bit is
  // tested.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributes(stored.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return false;
}
