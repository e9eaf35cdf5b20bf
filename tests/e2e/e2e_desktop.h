// A desktop of pictures made for a whole-program test before the program
// starts: each picture a file of one colour with its document rows and
// thumbnail written as the import writes them, and the profile that makes
// the started program open that desktop in a frame of a known place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "store/filing_store.h"

namespace e2e {

struct Picture {
  const char* title;
  const char* ext;
  int format;  // platform::imaging::kFormat...
  int w, h;
  Rgb colour;
};

// The rows of a picture document (type 5, or `itemType`) in the folder
// |folderNo| of the open desktop, as the import writes them: its thumbnail
// of tw x th pixels from |thumbnail| (the bytes of its picture file) and its
// text when it has one. Gives the document's number, 0 when the rows were
// not written.
inline LONG AddPictureRows(CFilingStore& store, LONG folderNo, const std::string& title,
                           const std::string& ext, const std::vector<std::uint8_t>& thumbnail,
                           int tw, int th, const std::string& text = std::string(),
                           LONG itemType = 5) {
  ItemRecord item;
  item.FolderNo = folderNo;
  item.Title = title;
  item.Ext = ext;
  item.ItemType = itemType;
  item.ItemDateTime = item.AccessDateTime = Now();
  ThumbRecord thumb;
  thumb.ThumbDateTime = Now();
  thumb.ThumbSizeX = tw;
  thumb.ThumbSizeY = th;
  thumb.ThumbData.assign(thumbnail.begin(), thumbnail.end());
  TextRecord row;
  row.TextData = text;
  if (!store.Db().AddDocumentRows(item, &thumb, text.empty() ? nullptr : &row)) return 0;
  return item.ItemNo;
}

// The picture's file in the POSIX folder |folder| and its rows in the
// folder |folderNo| of the open desktop.
inline void AddPictureDocument(CFilingStore& store, LONG folderNo, const std::string& folder,
                               const Picture& p) {
  namespace img = platform::imaging;
  const std::string path = folder + "/" + p.title + "." + p.ext;
  img::CImage picture;
  ASSERT_EQ(0, img::CImage::Create(p.w, p.h, 24, picture));
  ASSERT_EQ(0, img::Fill(picture, static_cast<img::Colour>((p.colour.b << 16) | (p.colour.g << 8) |
                                                           p.colour.r)));
  ASSERT_EQ(0,
            img::SaveFile(path, picture, p.format, 24, p.format == img::kFormatJpeg ? 80 : 0, 0));
  const int tw = p.w >= p.h ? 160 : 160 * p.w / p.h;
  const int th = p.w >= p.h ? 160 * p.h / p.w : 160;
  ASSERT_EQ(0, img::Resize(picture, tw, th, 2));
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(0, img::SaveMemory(picture, img::kFormatJpeg, 24, 80, bytes));
  ASSERT_NE(0, AddPictureRows(store, folderNo, p.title, p.ext, bytes, tw, th))
      << store.Db().GetErrorText();
}

// The profile of a program that opens the registered local desktop of
// |managementFile| (Windows path) at start, in a frame at the screen's
// corner of |width| by |height|.
inline void OpenDesktopAtStart(CProfile& profile, const std::string& managementFile, int width,
                               int height) {
  profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  // The web viewer server is started by its own tests; started here it
  // would outlive the test's folders.
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", width);
  profile.WriteProfileInt("Browser", "MainFrameHeight", height);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
}

}  // namespace e2e
