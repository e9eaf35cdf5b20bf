// Document operations on real desktops: the documents' clipboard block (its
// layout, hostile blocks refused, the clipboard round trip with the file
// list) and password encryption of document files (round trip with rows
// and thumbnails, a wrong password, a failed row write put back).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/doc_clipboard_fill.h"
#include "browser/doc_encrypt.h"
#include "browser/doc_rotate.h"
#include "common/file_transfer.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/doc_transfer.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "store/desktop_session.h"
#include "store/displayed_items.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/sjis_names.h"

namespace fstest {
namespace {

// Reads in binary mode so that encrypted bytes and line ends arrive unchanged and can be compared
// one to one. A file that cannot be opened gives an empty string, so a comparison with non-empty
// text also fails when the file is missing.
std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture with one local desktop "desk", opened as the current one, and the record of its root
// folder. The helpers keep a document's file on disk and its rows in the database in step, because
// the operations under test have to change both together.
class DocOpsTest : public StoreTest {
 protected:
  // The base set-up has to run first, since registering the desktop and opening it need the store.
  // AddDocument and the other helpers work on Db(), the database of the desktop opened here.
  void SetUp() override {
    StoreTest::SetUp();
    m_desktop = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_desktop);
  }

  // A document of the desktop's root with its file, text and thumbnail rows.
  ItemRecord AddDocument(const std::string& name, const std::string& content, LONG type) {
    // The file goes into the top of the desktop's folder under the same name as the row, so the
    // two belong together only by that name and the folder.
    MakeFile(Px("desk/" + name), content);
    const LONG itemNo = AddItemRow(m_root.FolderNo, name);
    ItemRecord item;
    item.ItemNo = itemNo;
    // GetItem looks the row up by the ItemNo set beforehand and fills in the rest. The type is
    // then set both in this record and in the row, so the returned record agrees with the
    // database.
    EXPECT_TRUE(Db().GetItem(item));
    item.ItemType = type;
    EXPECT_TRUE(Db().UpdateItemFields(0x22, item)) << Db().GetErrorText();
    TextRecord text;
    text.ItemNo = itemNo;
    text.TextData = "old text";
    EXPECT_TRUE(Db().WriteText(text));
    ThumbRecord thumb;
    thumb.ItemNo = itemNo;
    thumb.ThumbSizeX = 4;
    thumb.ThumbSizeY = 3;
    // Three bytes that are no picture: enough to see whether the row was kept or replaced, but a
    // test that needs the thumbnail decoded has to store a real one first.
    thumb.ThumbData = {1, 2, 3};
    thumb.ThumbDateTime = COleDateTime(60000.0);  // 2064: later than any file here
    EXPECT_TRUE(Db().WriteThumbnail(thumb));
    return item;
  }

  // Reads the row afresh from the database, so a check through it sees what was stored and not
  // what an operation left in the caller's record.
  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(Db().GetItem(item));
    return item;
  }
  // A missing text row is not an error: ReadText still succeeds and reports it through found,
  // which is why success and presence are checked apart.
  bool HasText(LONG itemNo) {
    TextRecord text;
    text.ItemNo = itemNo;
    LONG found = 0;
    EXPECT_TRUE(Db().ReadText(text, &found));
    return found != 0;
  }
  // No work file is left beside the documents.
  void ExpectNoWorkFiles() {
    // Looks only at the top level of the folder, and for ".tmp" anywhere in the name, so
    // "memo.txt.tmp0" counts as a work file whatever number it ends in.
    for (const auto& entry : std::filesystem::directory_iterator(Px("desk")))
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
  }

  // The registration number of "desk", the value that FindEntryDesktop must give back for an entry
  // naming this desktop's folder.
  LONG m_desktop = 0;
  FolderRecord m_root;
};

// ---- the clipboard block ----

DocumentClipboardEntry LocalEntry(const std::string& desktopFolder) {
  // A valid document entry in the folder "sub" of a local desktop. The tests start from it and
  // change one thing at a time, so a refusal can be put down to that change.
  DocumentClipboardEntry e;
  e.NodeKind = KIND_LOCAL_FOLDER;
  e.DesktopFolder = desktopFolder;
  e.Path = "sub";
  e.Title = "請求書";
  e.Ext = "pdf";
  return e;
}

// Fixes the byte layout as well as the round trip: encoding and parsing could change together and
// still agree, so some bytes are checked at their absolute offsets.
TEST(DocClipboardBlock, LayoutAndRoundTrip) {
  DocumentClipboardEntry doc = LocalEntry("Z:\\data\\desk");
  // The second entry differs from the first in nearly every field, so a field read from the wrong
  // entry or the wrong place shows up. The negative MediaID checks that the sign survives.
  DocumentClipboardEntry stack = doc;
  stack.Stack = true;
  stack.Ext.clear();
  stack.NodeKind = KIND_EXTENDED_DESKTOP;
  stack.ExtendedNumber = 3;
  stack.MediaID = -7;
  stack.DesktopFolder.clear();
  const auto block = EncodeDocumentClipboardBlock({doc, stack});
  // A four byte count followed by entries of a fixed 1064 bytes: two entries give 4 + 2128 = 2132
  // bytes. The second entry therefore starts at offset 1068.
  ASSERT_EQ(4u + 2 * 1064u, block.size());
  EXPECT_EQ(2, block[0]);
  // Field places of the second entry.
  const std::uint8_t* second = block.data() + 4 + 1064;
  // Offsets are relative to the entry: the extended number at 4, the stack flag at 536, the title
  // at 540 and the extension at 801. The title field thus has 801 - 540 = 261 bytes including its
  // closing zero.
  EXPECT_EQ(3, second[4]);
  EXPECT_EQ(1, second[536]);
  EXPECT_EQ(std::string("請求書"), std::string(reinterpret_cast<const char*>(second + 540)));
  // The extension was cleared for the stack, so its field starts with the closing zero.
  EXPECT_EQ(0, second[801]);

  std::vector<DocumentClipboardEntry> read;
  ASSERT_TRUE(ParseDocumentClipboardBlock(block.data(), block.size(), read));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ("Z:\\data\\desk", read[0].DesktopFolder);
  EXPECT_EQ("sub", read[0].Path);
  EXPECT_EQ("pdf", read[0].Ext);
  EXPECT_FALSE(read[0].Stack);
  EXPECT_TRUE(read[1].Stack);
  EXPECT_EQ(-7, read[1].MediaID);
  EXPECT_EQ(3, read[1].ExtendedNumber);
}

TEST(DocClipboardBlock, MalformedBlocksAreRefused) {
  // A valid block of two entries, from which each case below spoils one thing. The parser must
  // refuse it and leave the output list empty, so that a caller cannot go on with the entries read
  // before the bad spot.
  const auto good = EncodeDocumentClipboardBlock({LocalEntry("Z:\\d"), LocalEntry("Z:\\d")});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // One byte less than the 2132 that a count of two calls for; the next case has one byte more.
  // The length must match the count exactly.
  cases.push_back({"shorter than its count", {good.begin(), good.end() - 1}});
  cases.push_back({"longer than its count", good});
  cases.back().bytes.push_back(0);
  cases.push_back({"count beyond its length", good});
  // The count says three while the bytes are still those of two entries.
  cases.back().bytes[0] = 3;
  cases.push_back({"huge count", good});
  // The count is stored with its low byte first, so byte 3 is the highest: 2 becomes 0x7F000002.
  // Multiplied by the entry size this no longer fits into 32 bits, so the length check must not be
  // fooled by an overflow.
  cases.back().bytes[3] = 0x7F;
  cases.push_back({"negative count", good});
  // With 0xFF in the highest byte the count is negative when read as a signed 32 bit number.
  cases.back().bytes[3] = 0xFF;
  cases.push_back({"no count at all", {1, 0}});
  cases.push_back({"title without its zero", good});
  // Fills all 261 bytes of the first entry's title, from 540 up to but not including 801. No zero
  // is left within the field, and reading it as a string would run on into the extension.
  std::fill(cases.back().bytes.begin() + 4 + 540, cases.back().bytes.begin() + 4 + 801, 'A');
  for (const Case& c : cases) {
    std::vector<DocumentClipboardEntry> read;
    EXPECT_FALSE(ParseDocumentClipboardBlock(c.bytes.data(), c.bytes.size(), read)) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
  std::vector<DocumentClipboardEntry> read;
  // A count of zero with nothing behind it is well formed: it parses to an empty list, unlike the
  // two byte block above, which cannot even hold the count.
  const std::uint8_t empty[4] = {0, 0, 0, 0};
  EXPECT_TRUE(ParseDocumentClipboardBlock(empty, 4, read));
  EXPECT_TRUE(read.empty());
}

TEST_F(DocOpsTest, ClipboardEntriesOnlyFromRegisteredDesktopsWithPlainNames) {
  const std::string desk = Win("desk");
  // The same text is expected for every refused case, whatever was wrong with the entry. It begins
  // with the word for the operation, here the one for moving.
  const std::string mine =
      DocOperationWord(DOC_OP_MOVE) + "元のフォルダを発見できませんでした。(2)\n処理を中止します。";
  struct Case {
    const char* what;
    std::function<void(DocumentClipboardEntry&)> change;
    bool accepted;
  };
  // Each change is applied to a fresh valid entry. The accepted cases come first and show that the
  // starting entry itself is good, so the later refusals come from the change alone.
  const std::vector<Case> cases = {
      {"registered desktop, other case", [&](auto& e) { e.DesktopFolder = desk; }, true},
      {"root folder", [&](auto& e) { e.Path.clear(); }, true},
      {"a stack", [&](auto& e) { e.Stack = true, e.Ext.clear(); }, true},
      {"unregistered folder", [&](auto& e) { e.DesktopFolder = Win("elsewhere"); }, false},
      {"parent path", [&](auto& e) { e.Path = "..\\..\\etc"; }, false},
      {"parent inside", [&](auto& e) { e.Path = "sub\\..\\..\\x"; }, false},
      {"rooted path", [&](auto& e) { e.Path = "\\etc"; }, false},
      {"drive path", [&](auto& e) { e.Path = "C:\\x"; }, false},
      {"title with separator", [&](auto& e) { e.Title = "..\\qx7"; }, false},
      {"extension with separator", [&](auto& e) { e.Ext = "pdf/x"; }, false},
      {"document without extension", [&](auto& e) { e.Ext.clear(); }, false},
      {"no place bit", [&](auto& e) { e.NodeKind = 0x102; }, false},
      {"two place bits", [&](auto& e) { e.NodeKind = 0x134; }, false},
      {"unregistered extended number",
       [&](auto& e) { e.NodeKind = KIND_EXTENDED_FOLDER, e.ExtendedNumber = 1; }, false},
      {"unregistered medium", [&](auto& e) { e.NodeKind = KIND_REMOVABLE_FOLDER, e.MediaID = 99; },
       false},
  };
  for (const Case& c : cases) {
    DocumentClipboardEntry e = LocalEntry(desk);
    c.change(e);
    // The entry under test stands behind a good one. One bad entry must refuse the list as a
    // whole, which is why the list has to come back empty and not with the good entry left in it.
    std::vector<DocumentClipboardEntry> entries = {LocalEntry(desk), e};
    std::string refusal;
    EXPECT_EQ(c.accepted, AcceptClipboardEntries(Store(), DOC_OP_MOVE, entries, &refusal))
        << c.what;
    if (!c.accepted) {
      EXPECT_EQ(mine, refusal) << c.what;
      EXPECT_TRUE(entries.empty()) << c.what;
    }
  }
  // The registration's own case differs from the block's: still found.
  DocumentClipboardEntry lower = LocalEntry(desk);
  // Turns the ASCII letters of the path into capitals: 'a' (97) minus 32 is 'A' (65). Windows
  // paths do not distinguish case, so the lookup must still find the registered desktop.
  for (char& ch : lower.DesktopFolder)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  EXPECT_EQ(m_desktop, FindEntryDesktop(Store(), lower));
}

TEST(DocClipboardUriList, PathsRoundTripWithEscapes) {
  // The folder name has a space, so escaping is needed in the folder part as well as in the file
  // name. Only the folder is created, not the file: the conversion works on the path's text.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qdocclip uri";
  std::filesystem::create_directories(dir);
  const std::string name = "資料 100%.pdf";  // literals are CP932
  const std::string win = WinPath(dir.string()) + "\\" + name;
  const std::string list = BuildUriList({win});
  // The space becomes %20 and the percent sign itself %25, so " 100%.pdf" is written as
  // "%20100%25.pdf". Leaving the percent sign alone would make the reader take it for the start of
  // an escape. Each entry ends with CR LF.
  EXPECT_NE(std::string::npos, list.find("%20100%25.pdf\r\n")) << list;
  // rfind with position 0 can match only at the very start, so this tests for a prefix; the same
  // form is used for message texts further down.
  EXPECT_EQ(0u, list.rfind("file:///", 0));
  const auto back =
      ParseUriList(list + "# comment\r\nhttp://example.invalid/x\r\nfile://host/x\r\n");
  // Of the four lines only the local file comes back. The comment, the http address and the file
  // on a named host are passed over without failing the whole list.
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ(win, back[0]);
  std::filesystem::remove_all(dir);
}

// A fixture of its own, because the real clipboard needs the set-up of the GUI tests, while the
// tests of the block above work on bytes alone.
class DocClipboardGuiTest : public quillary::testing::CGuiTest {};

// One call puts two forms on the clipboard: the program's own block and a plain file list. Both
// are read back, since a program that does not know the block has only the file list to go by.
TEST_F(DocClipboardGuiTest, PrivateBlockAndFileListGoThroughTheClipboard) {
  const DocumentClipboardEntry e = LocalEntry("Z:\\tmp\\desk");
  ASSERT_TRUE(PutDocumentsOnClipboard({e}, {"Z:\\tmp\\desk\\sub\\a.pdf"}));
  // With both forms present the program's own block decides the kind of paste; otherwise its
  // documents would come back as mere files.
  EXPECT_EQ(PASTE_DOCUMENTS, GetPasteClipboardKind());
  std::vector<DocumentClipboardEntry> read;
  ASSERT_TRUE(ReadDocumentClipboard(read));
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(e.Title, read[0].Title);
  EXPECT_EQ("sub", read[0].Path);
  std::vector<std::string> files;
  ASSERT_TRUE(ReadClipboardFiles(files));
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("Z:\\tmp\\desk\\sub\\a.pdf", files[0]);
}

// ---- encryption ----

TEST_F(DocOpsTest, EncryptionRoundTripKeepsFileAndRowsTogether) {
  const std::string plain = "plain text of the document\n";
  // Two kinds of document, because encryption treats their rows differently: a plain document
  // keeps its type and loses its text row, an image changes its type and keeps its text row.
  ItemRecord text = AddDocument("memo.txt", plain, 3);
  ItemRecord image = AddDocument("photo.jpg", "not really a jpeg", ITEM_TYPE_IMAGE);
  // A work file name in use already: the next number is taken.
  MakeFile(Px("desk/memo.txt.tmp0"), "keep");

  ASSERT_TRUE(EncryptDocumentFile(Store(), text, "secret"));
  ASSERT_TRUE(EncryptDocumentFile(Store(), image, "secret"));
  EXPECT_EQ(CLASSIFY_ENCRYPTED, ClassifyEncryptedFile(Win("desk/memo.txt").c_str()));
  EXPECT_NE(plain, Slurp(Px("desk/memo.txt")));
  // The encrypted file is made read-only, and decryption has to take the attribute away again, as
  // checked further down.
  EXPECT_TRUE(GetFileAttributes(Win("desk/memo.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // The foreign file with the name of a work file must be untouched, and the work file made beside
  // it under the next number must be gone.
  EXPECT_EQ("keep", Slurp(Px("desk/memo.txt.tmp0")));
  EXPECT_FALSE(PosixExists(Px("desk/memo.txt.tmp1")));
  EXPECT_EQ(ITEM_FLAG_ENCRYPTED, Row(text.ItemNo).ExtFlag & 1);
  EXPECT_EQ(3, Row(text.ItemNo).ItemType);
  EXPECT_EQ(ITEM_TYPE_ENCRYPTED_IMAGE, Row(image.ItemNo).ItemType);
  // The caller's record is updated along with the row. The later calls pass this same record, so
  // it has to carry the mark for them to see that the document is encrypted.
  EXPECT_EQ(text.ExtFlag, Row(text.ItemNo).ExtFlag);
  // The text row would keep the contents readable in the database beside the encrypted file, so it
  // goes when the document is encrypted.
  EXPECT_FALSE(HasText(text.ItemNo));
  EXPECT_TRUE(HasText(image.ItemNo));  // an image keeps its text row

  // Encrypting again leaves it alone.
  EXPECT_FALSE(EncryptDocumentFile(Store(), text, "secret"));

  // A wrong password changes nothing and says nothing.
  const std::string locked = Slurp(Px("desk/memo.txt"));
  EXPECT_EQ(DecryptResult::WrongPassword, DecryptDocumentFile(Store(), text, "wrong"));
  EXPECT_EQ(locked, Slurp(Px("desk/memo.txt")));
  EXPECT_EQ(1, Row(text.ItemNo).ExtFlag & 1);

  ASSERT_EQ(DecryptResult::Done, DecryptDocumentFile(Store(), text, "secret"));
  ASSERT_EQ(DecryptResult::Done, DecryptDocumentFile(Store(), image, "secret"));
  EXPECT_EQ(plain, Slurp(Px("desk/memo.txt")));
  EXPECT_EQ("not really a jpeg", Slurp(Px("desk/photo.jpg")));
  // After decryption the document is back as it started: contents, attribute, flag, type and text
  // row. Checking only the contents would miss marks left behind in the row.
  EXPECT_FALSE(GetFileAttributes(Win("desk/memo.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(0, Row(text.ItemNo).ExtFlag & 1);
  EXPECT_EQ(ITEM_TYPE_IMAGE, Row(image.ItemNo).ItemType);
  EXPECT_TRUE(HasText(text.ItemNo));  // written again from the file
  // A document that is not encrypted is skipped, which is a result of its own and neither a
  // failure nor a wrong password.
  EXPECT_EQ(DecryptResult::Skipped, DecryptDocumentFile(Store(), text, "secret"));
  EXPECT_EQ("keep", Slurp(Px("desk/memo.txt.tmp0")));
  // This file was made by the test, and its name would count as a left-over work file in the check
  // that follows.
  std::filesystem::remove(Px("desk/memo.txt.tmp0"));
  ExpectNoWorkFiles();
  // No message box for any step, not even for the second encryption or the wrong password: those
  // are told to the caller by the return value alone.
  EXPECT_TRUE(Shown().empty());
}

TEST_F(DocOpsTest, AFailedRowWritePutsTheFileBack) {
  const std::string plain = "contents";
  ItemRecord doc = AddDocument("a.txt", plain, 3);
  // The row is gone (another user deleted it): the write of the marks fails.
  ASSERT_TRUE(Db().DeleteItem(doc.ItemNo));
  // Gives the answer for the one message box expected next. Tests that expect a message do this
  // before the call, since nobody is there to press a button.
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(EncryptDocumentFile(Store(), doc, "pw"));
  const auto shown = Shown();
  // Shown() hands out the messages since it was last asked, which lets the tests with loops check
  // each round on its own.
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(0u, shown[0].rfind("暗号化に失敗しました。", 0));
  EXPECT_EQ(plain, Slurp(Px("desk/a.txt")));
  EXPECT_FALSE(GetFileAttributes(Win("desk/a.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // The record in memory must not be marked either. The row cannot be looked at here, because it
  // was deleted to cause the failure.
  EXPECT_EQ(0, doc.ExtFlag & 1);
  ExpectNoWorkFiles();
}

TEST_F(DocOpsTest, AFailedRowWriteAfterDecryptionKeepsTheEncryptedFile) {
  ItemRecord doc = AddDocument("b.txt", "contents", 3);
  ASSERT_TRUE(EncryptDocumentFile(Store(), doc, "pw"));
  // Kept from after the encryption. When the row write fails, the decrypted contents must not stay
  // on disk while the database counts the document as encrypted, so exactly these bytes have to be
  // back.
  const std::string locked = Slurp(Px("desk/b.txt"));
  ASSERT_TRUE(Db().DeleteItem(doc.ItemNo));
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(DecryptResult::Failed, DecryptDocumentFile(Store(), doc, "pw"));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(0u, shown[0].rfind("暗号化解除に失敗しました。", 0));
  EXPECT_EQ(locked, Slurp(Px("desk/b.txt")));
  // Restoring the contents alone is not enough: the encrypted file has to be read-only again, as
  // it was before the attempt.
  EXPECT_TRUE(GetFileAttributes(Win("desk/b.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  ExpectNoWorkFiles();
}

TEST_F(DocOpsTest, MissingFileIsReported) {
  ItemRecord doc = AddDocument("c.txt", "x", 3);
  // Only the file goes and the row stays, so the operation has to notice the loss before it sets
  // the encryption mark in the row.
  std::filesystem::remove(Px("desk/c.txt"));
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(EncryptDocumentFile(Store(), doc, "pw"));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("ファイルが存在していません。", shown[0]);
  EXPECT_EQ(0, Row(doc.ItemNo).ExtFlag & 1);
}

// ---- rotation ----

// A w x h picture with a black corner, saved as PNG to a file or to bytes.
void MakePicture(int w, int h) {
  // Leaves an all-white picture loaded in the shared theImagingCtrl, for the caller to save and
  // then release with SetBitmap(0). A failed assertion ends only this helper, not the calling
  // test.
  CImagingCtrl& c = theImagingCtrl;
  ASSERT_EQ(0, c.CreateBitmap(static_cast<float>(w), static_cast<float>(h), 24));
  c.Fill(0xFFFFFF);
}
std::vector<BYTE> PictureBytes(int w, int h) {
  MakePicture(w, h);
  HGLOBAL block = nullptr;
  std::int32_t size = 0;
  // The memory block is handed over to the caller, who copies it and frees it. The size comes back
  // separately because a global block can be larger than the data in it.
  EXPECT_EQ(0, theImagingCtrl.SaveToMemory(&block, 75, 24, 0, &size));
  // The handle is not an address: the block has to be locked for the copy, and unlocked before it
  // is freed.
  const auto* p = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> bytes(p, p + size);
  GlobalUnlock(block);
  GlobalFree(block);
  return bytes;
}
// The width and height of an image file.
std::pair<int, int> FileSize(const std::string& win) {
  // Loading replaces whatever picture theImagingCtrl held. The sizes are read before SetBitmap(0)
  // lets the picture go, since afterwards there is nothing left to measure.
  EXPECT_EQ(0, theImagingCtrl.LoadImageFile(win.c_str(), 0, 1, 1));
  std::pair<int, int> size(static_cast<int>(theImagingCtrl.GetBitmapWidth()),
                           static_cast<int>(theImagingCtrl.GetBitmapHeight()));
  theImagingCtrl.SetBitmap(0);
  return size;
}

// Checks the file and the thumbnail row for each quarter turn. A 40 x 20 picture becomes 20 x 40
// at 90 and 270 degrees and stays 40 x 20 at 180, and the 8 x 4 thumbnail follows the same rule.
TEST_F(DocOpsTest, RotationTurnsImageFilesAndTheirThumbnails) {
  struct Case {
    int angle;
    std::pair<int, int> file;
    std::pair<LONG, LONG> thumb;
  };
  for (const Case& c :
       {Case{90, {20, 40}, {4, 8}}, Case{180, {40, 20}, {8, 4}}, Case{270, {20, 40}, {4, 8}}}) {
    const std::string name = "pic" + std::to_string(c.angle) + ".png";
    ItemRecord doc = AddDocument(name, "", ITEM_TYPE_IMAGE);
    MakePicture(40, 20);
    // Overwrites the empty file made by AddDocument with a real picture. The picture is then
    // released, so the rotation has to read it from the file.
    ASSERT_EQ(0, theImagingCtrl.SaveImageFile(Win("desk/" + name).c_str(), 75, 24, 0, 0));
    theImagingCtrl.SetBitmap(0);
    ThumbRecord thumb;
    thumb.ItemNo = doc.ItemNo;
    thumb.ThumbSizeX = 8;
    thumb.ThumbSizeY = 4;
    // Replaces the three placeholder bytes of AddDocument with a picture that can be decoded and
    // turned. The sizes stored beside it have to match it.
    thumb.ThumbData = PictureBytes(8, 4);
    ASSERT_TRUE(Db().UpdateThumbnail(thumb, 0xE));

    // The folder is passed with its closing backslash, unlike the folders given to the transfer
    // functions.
    EXPECT_EQ(RotateResult::Rotated, RotateDocument(Store(), doc, Win("desk") + "\\", c.angle));
    EXPECT_EQ(c.file, FileSize(Win("desk/" + name))) << c.angle;
    ThumbRecord after;
    after.ItemNo = doc.ItemNo;
    LONG found = 0;
    ASSERT_TRUE(Db().ReadThumbnail(after, &found));
    ASSERT_TRUE(found);
    // These are the sizes stored in the row; the bytes are decoded further down, because a
    // rotation that only swapped the two numbers would pass this check.
    EXPECT_EQ(c.thumb, std::make_pair(after.ThumbSizeX, after.ThumbSizeY)) << c.angle;
    // A movable block again, so it is filled through a lock. It is freed only after LoadFromMemory
    // has read it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, after.ThumbData.size());
    std::memcpy(GlobalLock(block), after.ThumbData.data(), after.ThumbData.size());
    GlobalUnlock(block);
    ASSERT_EQ(0, theImagingCtrl.LoadFromMemory(block, 0, 1, 1,
                                               static_cast<std::int32_t>(after.ThumbData.size())));
    GlobalFree(block);
    // The width of the decoded thumbnail has to agree with the stored one: 4 after a quarter turn
    // of the 8 x 4 picture.
    EXPECT_EQ(c.thumb.first, static_cast<LONG>(theImagingCtrl.GetBitmapWidth())) << c.angle;
    theImagingCtrl.SetBitmap(0);
  }
  EXPECT_TRUE(Shown().empty());
}

// The annotations of a turned page turn with it: a mark in the top right
// corner of a 40 x 20 picture is in the bottom right of the 20 x 40 one.
TEST_F(DocOpsTest, RotationTurnsTheAnnotationsWithThePage) {
  ItemRecord doc = AddDocument("marked.png", "", ITEM_TYPE_IMAGE);
  MakePicture(40, 20);
  ASSERT_EQ(0, theImagingCtrl.SaveImageFile(Win("desk/marked.png").c_str(), 75, 24, 0, 0));
  theImagingCtrl.SetBitmap(0);
  AnnotationItem mark;
  // A highlight near the right edge, 8 wide and 4 high. Its four coordinates all differ, so
  // swapped or mirrored sides cannot pass by chance.
  mark.Kind = ANNOTATION_HIGHLIGHT;
  mark.Left = 30;
  mark.Top = 2;
  mark.Right = 38;
  mark.Bottom = 6;
  AnnRecord lines;
  lines.ItemNo = doc.ItemNo;
  lines.Lines.resize(1);
  ASSERT_TRUE(FormatAnnotationLine(mark, lines.Lines[0]));
  ASSERT_TRUE(Db().WriteAnnotations(lines));

  // The thumbnail row still holds the three bytes from AddDocument, which are no picture. The page
  // is turned all the same and no message appears.
  EXPECT_EQ(RotateResult::Rotated, RotateDocument(Store(), doc, Win("desk") + "\\", 90));
  AnnRecord after;
  after.ItemNo = doc.ItemNo;
  ASSERT_TRUE(Db().ReadAnnotations(after));
  ASSERT_EQ(1u, after.Lines.size());
  AnnotationItem turned;
  ASSERT_TRUE(ParseAnnotationLine(after.Lines[0].c_str(), turned));
  // A quarter turn clockwise takes a point (x, y) of the picture of height 20 to (20 - y, x). So
  // left is 20 - 6 = 14, top is 30, right is 20 - 2 = 18 and bottom is 38. Top and bottom swap
  // roles, which keeps left smaller than right.
  EXPECT_EQ((std::vector<LONG>{14, 30, 18, 38}),
            (std::vector<LONG>{turned.Left, turned.Top, turned.Right, turned.Bottom}));
  EXPECT_TRUE(Shown().empty());
}

// Four reasons not to rotate, each with a result of its own. The document that is no image is
// passed over silently; the other three are told to the user with the file's name.
TEST_F(DocOpsTest, RotationRefusalsLeaveFileAndThumbnailAlone) {
  struct Case {
    const char* name;
    LONG type;
    bool readOnly;
    bool remove;
    RotateResult result;
    const char* message;  // the start of the text, empty for none
  };
  const std::vector<Case> cases = {
      {"bad.jpg", ITEM_TYPE_IMAGE, false, false, RotateResult::NotRotated,
       "ファイル bad.jpg を回転できませんでした。"},
      {"locked.jpg", ITEM_TYPE_IMAGE, true, false, RotateResult::ReadOnly,
       "ファイル locked.jpg は書込み禁止になっていますので、回転できません。"},
      {"gone.jpg", ITEM_TYPE_IMAGE, false, true, RotateResult::NotFound,
       "ファイル gone.jpg を発見できませんでした。"},
      {"paper.pdf", 3, false, false, RotateResult::NotImage, ""},
  };
  for (const Case& c : cases) {
    // The contents are no picture in any of the cases, so "bad.jpg" fails for that reason alone,
    // while the others have to be refused for what is peculiar to them.
    ItemRecord doc = AddDocument(c.name, "not a picture", c.type);
    if (c.readOnly) SetAttributes(Px(std::string("desk/") + c.name), FILE_ATTRIBUTE_READONLY);
    if (c.remove) std::filesystem::remove(Px(std::string("desk/") + c.name));
    if (*c.message) platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(c.result, RotateDocument(Store(), doc, Win("desk") + "\\", 90)) << c.name;
    const auto shown = Shown();
    if (*c.message) {
      ASSERT_EQ(1u, shown.size()) << c.name;
      EXPECT_EQ(c.message, shown[0]);
    } else {
      EXPECT_TRUE(shown.empty()) << c.name;
    }
    if (!c.remove) {
      EXPECT_EQ("not a picture", Slurp(Px(std::string("desk/") + c.name)));
    }
    ThumbRecord thumb;
    thumb.ItemNo = doc.ItemNo;
    LONG found = 0;
    ASSERT_TRUE(Db().ReadThumbnail(thumb, &found));
    // The thumbnail must not be turned when the file was not, or the two would show the page in
    // different positions.
    EXPECT_EQ(std::vector<BYTE>({1, 2, 3}), thumb.ThumbData) << c.name;
    EXPECT_EQ(4, thumb.ThumbSizeX) << c.name;
  }
}

// ---- moving and copying within a desktop ----

class DocTransferTest : public DocOpsTest {
 protected:
  // The folder has to exist on disk before it is looked up. Only its number is kept, as the
  // transfer functions take the destination as a folder number together with its path.
  void SetUp() override {
    DocOpsTest::SetUp();
    MakeDir(Px("desk/sub"));
    FolderRecord sub = FolderOf("sub");
    ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, false));
    m_sub = sub.FolderNo;
  }
  // A stack of the root with pages "<title>1.txt" ... with their files.
  LONG AddStack(const std::string& title, int pages) {
    // The pages are first made as ordinary documents of the root, then bound together by
    // StackItems, which fills in the number of the new stack row. AddStack("s", 3) gives s1.txt,
    // s2.txt and s3.txt with the contents "page 1" to "page 3".
    std::vector<LONG> items;
    for (int i = 1; i <= pages; ++i) {
      const std::string name = title + std::to_string(i) + ".txt";
      MakeFile(Px("desk/" + name), "page " + std::to_string(i));
      items.push_back(AddItemRow(m_root.FolderNo, name));
    }
    ItemRecord stack;
    stack.FolderNo = m_root.FolderNo;
    stack.Title = title;
    stack.PageNo = 1;
    EXPECT_TRUE(Db().StackItems(items.data(), pages, stack)) << Db().GetErrorText();
    return stack.ItemNo;
  }
  int Transfer(bool stack, bool move, LONG itemNo, int limit = 2000) {
    // Both functions take the same arguments, so one call serves documents and stacks. The
    // direction is fixed, from the root to "sub", and the null pointer means that no progress
    // dialog is given.
    return (stack ? TransferStackWithinDesktop : TransferDocumentWithinDesktop)(
        Db(), move, nullptr, Win("desk"), itemNo, m_sub, Win("desk/sub"), limit);
  }
  LONG m_sub = 0;
};

TEST_F(DocTransferTest, DocumentsMoveAndCopyWithTheirRows) {
  ItemRecord a = AddDocument("a.txt", "A", 3);
  ItemRecord b = AddDocument("b.txt", "B", 3);
  EXPECT_EQ(TRANSFER_DONE, Transfer(false, true, a.ItemNo));
  EXPECT_FALSE(PosixExists(Px("desk/a.txt")));
  EXPECT_EQ("A", Slurp(Px("desk/sub/a.txt")));
  // The document keeps its ItemNo through a move within a desktop: the same row now names another
  // folder, so whatever hangs on that number stays attached.
  EXPECT_EQ(m_sub, Row(a.ItemNo).FolderNo);

  EXPECT_EQ(TRANSFER_DONE, Transfer(false, false, b.ItemNo));
  EXPECT_EQ("B", Slurp(Px("desk/b.txt")));
  EXPECT_EQ("B", Slurp(Px("desk/sub/b.txt")));
  // A copy leaves the source row in its folder, and the destination gets a row of its own under
  // the same name.
  EXPECT_EQ(m_root.FolderNo, Row(b.ItemNo).FolderNo);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), ItemNames(m_sub));
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), ItemNames(m_root.FolderNo));
  EXPECT_TRUE(Shown().empty());
}

// Every refusal must leave rows and files of both folders alone. The cases run in order on the
// same folder "sub", so what one of them puts there is still there for the next.
TEST_F(DocTransferTest, RefusalsMoveNothing) {
  struct Case {
    const char* what;
    // The preparation is a function and runs only when its case is reached. Otherwise the rows of
    // later cases would already count towards the folder limits of earlier ones.
    std::function<LONG()> make;
    bool stack;
    int limit;
    int result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a file of the name in the destination",
       [&] {
         // Only a file and no row: the name is taken as soon as the disk has it, even if the
         // database knows nothing of it.
         MakeFile(Px("desk/sub/c.txt"), "other");
         return AddDocument("c.txt", "C", 3).ItemNo;
       },
       false, 2000, TRANSFER_REFUSED,
       "フォルダ内に同名のファイル「 c.txt 」が存在します。\n処理を中止します。"},
      {"a full folder",
       [&] {
         // With this one row the folder already holds as many as the limit of 1 allows.
         AddItemRow(m_sub, "x.txt");
         return AddDocument("d.txt", "D", 3).ItemNo;
       },
       false, 1, TRANSFER_REFUSED, "データの登録は、各フォルダ 1 件までです。\n処理を中止します。"},
      {"a missing file",
       [&] {
         const LONG n = AddDocument("e.txt", "E", 3).ItemNo;
         std::filesystem::remove(Px("desk/e.txt"));
         return n;
       },
       false, 2000, TRANSFER_REFUSED,
       "文書「 e.txt 」を発見できませんでした。\n処理を中止します。"},
      {"a stack whose page 2 is in the destination",
       [&] {
         const LONG n = AddStack("s", 3);
         // The clash is with the second page, so a transfer that checked page by page while moving
         // would already have moved the first one.
         AddItemRow(m_sub, "s2.txt");
         return n;
       },
       true, 2000, TRANSFER_REFUSED,
       "フォルダ内に同名の文書「 s2.txt 」が存在します。\n処理を中止します。"},
      {"a stack too large for the folder", [&] { return AddStack("t", 3); }, true, 4,
       TRANSFER_ERROR,
       "登録可能数を超えました。\nデータの登録は、各フォルダ 4 件までです。\n処理を中止します。"},
  };
  for (const Case& c : cases) {
    const LONG itemNo = c.make();
    // Taken after the preparation, so that the rows and files put there on purpose are part of the
    // state that must not change.
    const auto before = ItemNames(m_sub);
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(Px("desk/sub")),
                                           std::filesystem::directory_iterator());
    platform::ui::ScriptMessageBox(IDOK);
    // For the last case "sub" holds x.txt and s2.txt from the cases before. Three more pages make
    // 2 + 3 = 5, which is over the limit of 4, although the stack alone would fit.
    EXPECT_EQ(c.result, Transfer(c.stack, true, itemNo, c.limit)) << c.what;
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size()) << c.what;
    EXPECT_EQ(c.message, shown[0]) << c.what;
    EXPECT_EQ(before, ItemNames(m_sub)) << c.what;
    EXPECT_EQ(filesBefore, std::distance(std::filesystem::directory_iterator(Px("desk/sub")),
                                         std::filesystem::directory_iterator()))
        << c.what;
    EXPECT_EQ(m_root.FolderNo, Row(itemNo).FolderNo) << c.what;
  }
  // The stack refused for its page 2 still has every page file at home.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(PosixExists(Px("desk/s" + std::to_string(i) + ".txt")));
}

// A document never goes under the name of one of the database engine's
// files or the program's work files beside the desktop's database (it would
// be taken for that file, or deleted as one); the same names anywhere else
// are only names. A hidden name is a document's nowhere.
TEST_F(DocTransferTest, NoDocumentGoesUnderTheNameOfTheDatabaseEnginesFiles) {
  // The documents go from "sub" up to the desktop's top folder, the opposite way to Transfer,
  // because only there do the names matter. Names in capitals are refused like those in small
  // letters.
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"qx7.mdb-wal", true},
      {"QX7THUMB.MDB-journal", true},
      {"qx7.mdb-mj0A1B2C3D", true},
      {"x.mdb-wal", false},
      {"qx7.mdb.compacting", true},
      {"qx7thumb.mdb.bk.new", true},
      {"QX7.MDB.damaged-journal", true},
      {"qx7conv.mdb", true},
      {"x.mdb.compacting", false},
      {".memo.txt", true},
  };
  for (const auto& c : cases) {
    // File and row are made directly, past the check under test, so that a document of such a name
    // exists and can be moved at all.
    MakeFile(Px(std::string("desk/sub/") + c.name), "the user's");
    const LONG itemNo = AddItemRow(m_sub, c.name);
    if (c.refused) platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(c.refused ? TRANSFER_REFUSED : TRANSFER_DONE,
              TransferDocumentWithinDesktop(Db(), true, nullptr, Win("desk/sub"), itemNo,
                                            m_root.FolderNo, Win("desk"), 2000))
        << c.name;
    const auto shown = Shown();
    if (c.refused) {
      EXPECT_EQ(std::vector<std::string>{"ファイル名「 " + std::string(c.name) +
                                         " 」はこのフォルダでは使えません。\n処理を中止します。"},
                shown);
      EXPECT_EQ("the user's", Slurp(Px(std::string("desk/sub/") + c.name)));
      EXPECT_FALSE(PosixExists(Px(std::string("desk/") + c.name))) << c.name;
      EXPECT_EQ(m_sub, Row(itemNo).FolderNo) << c.name;
    } else {
      // "x.mdb-wal" and "x.mdb.compacting" have the endings but not the name of one of the
      // desktop's databases, so they move like any other document.
      EXPECT_TRUE(shown.empty()) << c.name;
      EXPECT_EQ("the user's", Slurp(Px(std::string("desk/") + c.name)));
      EXPECT_EQ(m_root.FolderNo, Row(itemNo).FolderNo) << c.name;
    }
  }
}

// A move or a copy never makes a document's file the text of another file
// of its new folder, nor another document there its text; and a move takes
// along (deletes) the text beside a document's file only when that text is
// no document of its own.
TEST_F(DocTransferTest, NoMoveOrCopyPairsAFileWithAnotherAsItsText) {
  // The text of a file "name.ext" is the file "name.ext.txt" beside it. This PDF has no row, and
  // still "請求書.pdf.txt" may not join it, as it would become its text.
  MakeFile(Px("desk/sub/請求書.pdf"), "invoice");
  MakeFile(Px("desk/sub/報告.pdf.txt"), "report notes");
  // Here the destination has the text as a document of its own, and the PDF of that name is the
  // one that wants to come in. Both directions of the pairing are covered.
  AddItemRow(m_sub, "報告.pdf.txt");
  const ItemRecord memo = AddDocument("請求書.pdf.txt", "memo", 3);
  const ItemRecord report = AddDocument("報告.pdf", "report", 3);
  // Four attempts, two documents each moved and copied. Since all are refused, both stay in the
  // root and can be used again in the next round.
  for (const bool move : {true, false}) {
    for (const ItemRecord* doc : {&memo, &report}) {
      // The extension is only what follows the last dot: "請求書.pdf.txt" has the title "請求書.pdf" and
      // the extension "txt".
      const std::string name = doc->Title + "." + doc->Ext;
      SCOPED_TRACE(name + (move ? " moved" : " copied"));
      platform::ui::ScriptMessageBox(IDOK);
      EXPECT_EQ(TRANSFER_REFUSED, Transfer(false, move, doc->ItemNo));
      EXPECT_EQ(std::vector<std::string>{"ファイル名「 " + name +
                                         " 」はこのフォルダでは使えません。\n処理を中止します。"},
                Shown());
      EXPECT_EQ(m_root.FolderNo, Row(doc->ItemNo).FolderNo);
      EXPECT_TRUE(PosixExists(Px("desk/" + name)));
    }
  }
  EXPECT_EQ("invoice", Slurp(Px("desk/sub/請求書.pdf")));
  EXPECT_EQ("report notes", Slurp(Px("desk/sub/報告.pdf.txt")));
  EXPECT_EQ((std::vector<std::string>{"報告.pdf.txt"}), ItemNames(m_sub));

  // A move takes a document's text along, never another document.
  const ItemRecord estimate = AddDocument("見積.pdf", "estimate", 3);
  // This text file has a row, so it is a document and stays behind when the PDF moves. The text of
  // scan.tif has none and must be gone from the old folder after the move.
  const ItemRecord notes = AddDocument("見積.pdf.txt", "notes", 3);
  const ItemRecord scan = AddDocument("scan.tif", "scan", 3);
  MakeFile(Px("desk/scan.tif.txt"), "recognised");
  EXPECT_EQ(TRANSFER_DONE, Transfer(false, true, estimate.ItemNo));
  EXPECT_EQ(TRANSFER_DONE, Transfer(false, true, scan.ItemNo));
  EXPECT_EQ("notes", Slurp(Px("desk/見積.pdf.txt")));
  EXPECT_EQ(m_root.FolderNo, Row(notes.ItemNo).FolderNo);
  EXPECT_FALSE(PosixExists(Px("desk/scan.tif.txt")));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(DocTransferTest, StacksMoveAndCopyPageByPage) {
  const LONG s = AddStack("s", 3);
  EXPECT_EQ(TRANSFER_DONE, Transfer(true, false, s));
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    EXPECT_TRUE(PosixExists(Px("desk/" + name)));
    EXPECT_EQ("page " + std::to_string(i), Slurp(Px("desk/sub/" + name)));
  }
  EXPECT_EQ(m_root.FolderNo, Row(s).FolderNo);
  // The list has the pages by name and no entry for the stack itself, here and in the other tests
  // that use ItemNames.
  EXPECT_EQ((std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}), ItemNames(m_sub));

  const LONG t = AddStack("t", 2);
  EXPECT_EQ(TRANSFER_DONE, Transfer(true, true, t));
  EXPECT_FALSE(PosixExists(Px("desk/t1.txt")));
  EXPECT_TRUE(PosixExists(Px("desk/sub/t2.txt")));
  // A stack moved within its desktop keeps its own row as well, and that row must follow the pages
  // into the new folder.
  EXPECT_EQ(m_sub, Row(t).FolderNo);
  EXPECT_TRUE(Shown().empty());
}

// Cancels the copy of the third page, after two pages were copied.
class CancelThirdCopy : public IFileOpProgress {
 public:
  explicit CancelThirdCopy(std::string second) : m_second(std::move(second)) {}
  // Looks for the second page's file instead of counting calls, so it does not matter how often
  // the transfer asks.
  int IsCancelled() override { return PosixExists(m_second) ? 1 : 0; }
  void SetFileText(const std::string&, const std::string&) override {}

 private:
  std::string m_second;
};

TEST_F(DocTransferTest, ACopyThatFailsHalfWayRemovesThePagesAlreadyCopied) {
  const LONG s = AddStack("s", 3);
  CancelThirdCopy dialog(Px("desk/sub/s2.txt"));
  EXPECT_EQ(TRANSFER_ERROR, TransferStackWithinDesktop(Db(), false, &dialog, Win("desk"), s, m_sub,
                                                       Win("desk/sub"), 2000));
  // Fetches and drops whatever was shown; this test looks only at the result and at what is left
  // in the folders.
  Shown();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ("page " + std::to_string(i), Slurp(Px("desk/s" + std::to_string(i) + ".txt")));
    EXPECT_FALSE(PosixExists(Px("desk/sub/s" + std::to_string(i) + ".txt"))) << i;
  }
  EXPECT_TRUE(ItemNames(m_sub).empty());
  EXPECT_EQ(m_root.FolderNo, Row(s).FolderNo);
}

TEST_F(DocTransferTest, DroppedBlocksAreCarriedOutOrRefusedWhole) {
  AddDocument("a.txt", "A", 3);
  AddStack("s", 2);
  FolderRecord sub = FolderOf("sub");
  // The drop takes the whole folder record of its destination and not just the number, so the
  // record is completed from its path first.
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, sub, true));
  auto entry = [&](const std::string& title, const std::string& ext) {
    DocumentClipboardEntry e;
    e.NodeKind = KIND_LOCAL_DESKTOP;
    e.DesktopFolder = Win("desk");
    e.Title = title;
    e.Ext = ext;
    // An entry without an extension is a stack, as in the block itself: a document must have an
    // extension to be accepted.
    e.Stack = ext.empty();
    return e;
  };
  // A hostile entry refuses the whole block, the good ones included.
  DocumentClipboardEntry hostile = entry("passwd", "");
  hostile.Path = "..\\..\\etc";
  platform::ui::ScriptMessageBox(IDOK);
  // All entries are checked before the first is carried out. The good one stands in front and
  // still must not move.
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, sub, {entry("a", "txt"), hostile});
  EXPECT_EQ(
      (std::vector<std::string>{"移動元のフォルダを発見できませんでした。(2)\n処理を中止します。"}),
      Shown());
  EXPECT_TRUE(PosixExists(Px("desk/a.txt")));
  EXPECT_TRUE(ItemNames(m_sub).empty());

  // A missing document is told and the next entry still goes.
  platform::ui::ScriptMessageBox(IDOK);
  // A missing document is a refusal of that entry only, so the run goes on. This differs from a
  // bad entry, which stops everything before it starts.
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, sub,
                           {entry("none", "txt"), entry("a", "txt"), entry("s", "")});
  EXPECT_EQ(
      (std::vector<std::string>{"文書「 none.txt 」を発見できませんでした。\n処理を中止します。"}),
      Shown());
  EXPECT_EQ((std::vector<std::string>{"a.txt", "s1.txt", "s2.txt"}), ItemNames(m_sub));
  EXPECT_TRUE(PosixExists(Px("desk/sub/s2.txt")));
  EXPECT_FALSE(PosixExists(Px("desk/a.txt")));

  // A shortcut changes nothing.
  TransferDroppedDocuments(Store(), DOC_OP_SHORTCUT, m_root, {entry("a", "txt")});
  EXPECT_TRUE(PosixExists(Px("desk/sub/a.txt")));
}

TEST_F(DocTransferTest, TheSelectionGivesItsBlockAndFileList) {
  ItemRecord doc = AddDocument("a.txt", "A", 3);
  const LONG s = AddStack("s", 3);
  // A displayed item carries its row in one of two records: a document in ShownRecord, a stack in
  // StackRecord together with the flag.
  ThumbItem one, two;
  one.ShownRecord = doc;
  two.IsStack = 1;
  two.StackRecord = Row(s);
  std::vector<DocumentClipboardEntry> entries;
  std::vector<std::string> paths;
  ASSERT_TRUE(CollectDocumentClipboard(Store(), {&one, &two}, entries, paths));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(Win("desk"), entries[0].DesktopFolder);
  // The path is relative to the desktop's folder, so it is empty for documents in the root.
  EXPECT_EQ("", entries[0].Path);
  EXPECT_EQ("txt", entries[0].Ext);
  EXPECT_TRUE(entries[1].Stack);
  EXPECT_EQ("", entries[1].Ext);
  EXPECT_EQ("s", entries[1].Title);
  const std::string dir = Win("desk") + "\\";
  // The block names the stack once, while the file list has to name every page: two entries, but 1
  // + 3 = 4 paths. Another program knows nothing of stacks and needs the files.
  EXPECT_EQ(
      (std::vector<std::string>{dir + "a.txt", dir + "s1.txt", dir + "s2.txt", dir + "s3.txt"}),
      paths);
  // What the program writes, it takes back.
  EXPECT_TRUE(AcceptClipboardEntries(Store(), DOC_OP_COPY, entries, nullptr));
  TransferDroppedDocuments(
      Store(), DOC_OP_COPY,
      [&] {
        FolderRecord sub = FolderOf("sub");
        EXPECT_EQ(0, Store().FindFolderByPath(nullptr, sub, true));
        return sub;
      }(),
      entries);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "s1.txt", "s2.txt", "s3.txt"}), ItemNames(m_sub));
  EXPECT_TRUE(Shown().empty());
}

// Documents named with characters that end in the byte of "\" are copied
// (their block and file list), pasted, moved and copied into folders of
// such names, under their whole names.
TEST_F(DocTransferTest, NamesEndingInTheBackslashByteAreCopiedPastedAndMovedWhole) {
  // In CP932 the second byte of some characters is 0x5C, the same as "\". Code that searches for
  // separators byte by byte cuts such names in the middle or takes the folder's end for a
  // separator.
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string n = name;
    SCOPED_TRACE(platform::text::ToUtf8Lossy(n));
    // The folder has the same name as the document's title, so the critical byte stands right
    // before a real separator in the path as well as before the dot in the file name.
    MakeDir(Px("desk/" + n));
    FolderRecord target = FolderOf(n);
    ASSERT_EQ(0, Store().FindFolderByPath(nullptr, target, false));
    const ItemRecord a = AddDocument(n + ".txt", "A", 3);
    const ItemRecord b = AddDocument(n + "b.txt", "B", 3);
    ThumbItem one;
    one.ShownRecord = a;
    std::vector<DocumentClipboardEntry> entries;
    std::vector<std::string> paths;
    ASSERT_TRUE(CollectDocumentClipboard(Store(), {&one}, entries, paths));
    // The path has to be joined and not cut: the folder, one separator, and the name with both
    // bytes of its last character.
    EXPECT_EQ(std::vector<std::string>{Win("desk") + "\\" + n + ".txt"}, paths);
    ASSERT_TRUE(AcceptClipboardEntries(Store(), DOC_OP_COPY, entries, nullptr));
    TransferDroppedDocuments(Store(), DOC_OP_COPY, target, entries);
    EXPECT_EQ("A", Slurp(Px("desk/" + n + "/" + n + ".txt")));
    // The second document goes by the direct call and not by the clipboard block, so both ways
    // into such a folder are covered.
    EXPECT_EQ(TRANSFER_DONE,
              TransferDocumentWithinDesktop(Db(), true, nullptr, Win("desk"), b.ItemNo,
                                            target.FolderNo, Win("desk/" + n), 2000));
    EXPECT_EQ("B", Slurp(Px("desk/" + n + "/" + n + "b.txt")));
    EXPECT_FALSE(PosixExists(Px("desk/" + n + "b.txt")));
    EXPECT_EQ((std::vector<std::string>{n + ".txt", n + "b.txt"}), ItemNames(target.FolderNo));
    EXPECT_TRUE(Shown().empty());
  }
}

// ---- moving and copying between desktops ----

// Records the progress dialog of a transfer.
struct ProgressLog {
  std::vector<int> opened;  // operation codes
  std::vector<std::string> files;
  int alive = 0;
};

class CRecordingProgress : public IFileOpProgress {
 public:
  explicit CRecordingProgress(ProgressLog& log) : m_log(log) { ++m_log.alive; }
  ~CRecordingProgress() override { --m_log.alive; }
  int IsCancelled() override { return 0; }
  void SetFileText(const std::string& fileLine, const std::string&) override {
    // Empty lines are dropped, so the list holds one entry for each named document or stack.
    if (!fileLine.empty()) m_log.files.push_back(fileLine);
  }

 private:
  ProgressLog& m_log;
};

// The displayed documents of the current folder, by ItemNo (ids from 1).
class CShownItems : public IDisplayedItems {
 public:
  explicit CShownItems(std::vector<std::pair<LONG, bool>> items) : m_items(std::move(items)) {}
  void RemoveAll() override { m_items.clear(); }
  int GetSize() const override { return static_cast<int>(m_items.size()); }
  DisplayedItemKeys GetKeys(int index) const override {
    DisplayedItemKeys keys;
    // Ids start at 1, so a test gets from an id back to its list entry by subtracting 1. Just one
    // of the two item numbers is set, chosen by the stack flag.
    keys.id = index + 1;
    keys.isStack = m_items[index].second;
    if (keys.isStack)
      keys.stackItemNo = m_items[index].first;
    else
      keys.shownItemNo = m_items[index].first;
    return keys;
  }

 private:
  std::vector<std::pair<LONG, bool>> m_items;
};

// What a document carries besides its row.
struct Extras {
  std::string text;
  std::vector<std::string> annotations;
  std::vector<BYTE> thumb;
  LONG hasPos = 0;
  // Minus one marks that no position was read, so a document without a position row differs from
  // one placed at the origin.
  LONG posX = -1, posY = -1;
  bool operator==(const Extras&) const = default;
};

// Two local desktops: "desk" (current, with the folder "sub") and "other"
// (with its root and the folder "in").
class DocTransferDesktopsTest : public DocTransferTest {
 protected:
  // The folder records of "other" are completed through a session that closes at the end of the
  // set-up. "desk" stays the current desktop, and the tests must reach "other" by its
  // registration.
  void SetUp() override {
    DocTransferTest::SetUp();
    m_other = AddLocalDesktop("other");
    MakeDir(Px("other/in"));
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, m_other));
    m_otherRoot.Desktop = 1;
    m_otherRoot.NodeKind = KIND_LOCAL_DESKTOP;
    m_otherRoot.RegistrationNo = m_other;
    ASSERT_EQ(0, Store().FindFolderByPath(session.GetDb(), m_otherRoot, false));
    m_otherIn.Path = "in";
    m_otherIn.NodeKind = KIND_LOCAL_FOLDER;
    m_otherIn.RegistrationNo = m_other;
    ASSERT_EQ(0, Store().FindFolderByPath(session.GetDb(), m_otherIn, false));
    // The factory is set for the whole program and points into this fixture, so TearDown has to
    // remove it before the fixture is gone.
    SetFileOpProgressFactory([this](int operation) -> std::unique_ptr<IFileOpProgress> {
      m_progress.opened.push_back(operation);
      return std::make_unique<CRecordingProgress>(m_progress);
    });
  }
  void TearDown() override {
    SetFileOpProgressFactory(nullptr);
    SetSameFolderDuplicateHook(nullptr);
    // The limit is a global setting that one test lowers to 10; without this line the tests after
    // it would run with the small limit.
    TheImportSettings().ShowFolderMax2000 = 2000;
    DocTransferTest::TearDown();
  }

  // Runs `f` on the database of "other", opened for the call.
  template <typename F>
  void OnOther(F f) {
    // The database is closed again when the call ends, so `f` must not keep the reference. If
    // opening fails, `f` is not run and the assertion marks the test as failed.
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, m_other));
    f(*session.GetDb());
  }

  // The top-level rows of a folder: "title.ext" for a document, "title[page
  // names]" for a stack with its pages in page order; sorted.
  static std::vector<std::string> Rows(CDesktopDb& db, LONG folderNo) {
    std::vector<ItemRecord> items;
    EXPECT_TRUE(db.OpenFolderItems(folderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!db.FetchItem(item, &end) || end) break;
      // Pages of a stack are rows of the folder too, told apart by the number of their stack in
      // MotherItemNo. They are left out here and listed inside the stack's own line.
      if (item.MotherItemNo == 0) items.push_back(item);
    }
    // The folder's listing is read to its end and closed before any stack is opened, because both
    // listings go through the same FetchItem of this database.
    db.CloseItemCursor();
    std::vector<std::string> rows;
    for (const ItemRecord& item : items) {
      if (item.ItemType != 1) {
        rows.push_back(item.Title + "." + item.Ext);
        continue;
      }
      std::string row = item.Title + "[";
      EXPECT_TRUE(db.OpenStackPages(item.ItemNo));
      for (LONG n = 1;; ++n) {
        ItemRecord page;
        LONG end = 0;
        if (!db.FetchItem(page, &end) || end) break;
        // Also checks each stack as it lists it: the pages must be numbered 1, 2, 3 without a gap
        // and lie in the same folder as the stack.
        EXPECT_EQ(n, page.PageNo);
        EXPECT_EQ(folderNo, page.FolderNo);
        row += (n > 1 ? " " : "") + page.Title + "." + page.Ext;
      }
      db.CloseItemCursor();
      rows.push_back(row + "]");
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> OtherRows(LONG folderNo) {
    std::vector<std::string> rows;
    OnOther([&](CDesktopDb& db) { rows = Rows(db, folderNo); });
    return rows;
  }
  // The files of a folder below the test's root, without the desktops'
  // management files.
  std::vector<std::string> Files(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Px(relative))) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.find(".mdb") == std::string::npos)
        names.push_back(platform::text::ToCp932(name).value());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static LONG Find(CDesktopDb& db, LONG folderNo, const std::string& title,
                   const std::string& ext) {
    LONG found = 0, itemNo = 0;
    // An empty extension asks for a stack by its title, otherwise for a document by title and
    // extension. Not found gives 0, which the callers test for before they use the number.
    EXPECT_TRUE(ext.empty() ? db.FindStackByTitle(folderNo, title, &found, &itemNo)
                            : db.FindItemByName(folderNo, title, ext, &found, &itemNo));
    return found ? itemNo : 0;
  }
  static Extras ExtrasOf(CDesktopDb& db, LONG itemNo) {
    // Gathers everything that hangs on an item's number into one value, so a whole document can be
    // compared before and after, or between two desktops, in a single check.
    Extras e;
    TextRecord text;
    text.ItemNo = itemNo;
    LONG found = 0;
    EXPECT_TRUE(db.ReadText(text, &found));
    if (found) e.text = text.TextData;
    AnnRecord ann;
    ann.ItemNo = itemNo;
    EXPECT_TRUE(db.ReadAnnotations(ann));
    e.annotations = ann.Lines;
    ThumbRecord thumb;
    thumb.ItemNo = itemNo;
    EXPECT_TRUE(db.ReadThumbnail(thumb, &found));
    if (found) e.thumb = thumb.ThumbData;
    ThumbPosRecord pos;
    pos.ItemNo = itemNo;
    EXPECT_TRUE(db.ReadThumbPos(pos, &e.hasPos));
    if (e.hasPos) {
      e.posX = pos.ThumbPosX;
      e.posY = pos.ThumbPosY;
    }
    return e;
  }
  // Rows of a table of a desktop's main file.
  static LONG CountRows(CDesktopDb& db, const char* table) {
    CAdoRecordset rs;
    // Counts the whole table, so rows left behind without an item or a folder are found as well; a
    // listing by folder would not show them.
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    EXPECT_TRUE(rs.Open(sql.c_str(), *db.MainConnection()));
    CDbValue value;
    EXPECT_TRUE(rs.GetField(0L, value));
    return value.AsLong();
  }

  // A document of desk's root with text, thumbnail, an annotation and a
  // position away from the origin.
  ItemRecord AddFullDocument(const std::string& name, const std::string& content) {
    ItemRecord item = AddDocument(name, content, 3);
    AnnotationItem note;
    // The comma and the quotes inside the text see to it that the annotation line is carried over
    // whole and not split at such characters.
    note.Text = "メモ, \"引用\"";
    AnnRecord ann;
    ann.ItemNo = item.ItemNo;
    ann.Lines.emplace_back();
    FormatAnnotationLine(note, ann.Lines.back());
    EXPECT_TRUE(Db().WriteAnnotations(ann));
    // Placed at (50, 60), so that it can be seen whether a transfer keeps the position or sets it
    // back to the origin.
    EXPECT_TRUE(Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, 50, 60}));
    return item;
  }
  // Text and a thumbnail for every page of a stack of desk.
  void FillPages(LONG stackNo) {
    std::vector<ItemRecord> pages;
    EXPECT_TRUE(Db().OpenStackPages(stackNo));
    for (;;) {
      ItemRecord page;
      LONG end = 0;
      if (!Db().FetchItem(page, &end) || end) break;
      pages.push_back(page);
    }
    // The pages are collected first and written to only after the listing is closed, so the rows
    // are not changed under an open cursor.
    Db().CloseItemCursor();
    for (const ItemRecord& page : pages) {
      TextRecord text;
      text.ItemNo = page.ItemNo;
      text.TextData = "text of " + page.Title;
      EXPECT_TRUE(Db().WriteText(text));
      ThumbRecord thumb;
      thumb.ItemNo = page.ItemNo;
      // The first byte is the page number, so page 2 has the thumbnail {2, 9} and mixed up pages
      // are noticed.
      thumb.ThumbData = {static_cast<BYTE>(page.PageNo), 9};
      EXPECT_TRUE(Db().WriteThumbnail(thumb));
    }
  }

  DocumentClipboardEntry Entry(const std::string& desktop, const std::string& title,
                               const std::string& ext, const std::string& path = "") {
    DocumentClipboardEntry e;
    // An empty path means the desktop's root and a missing extension means a stack; the kind and
    // the flag are derived so that the entry is consistent.
    e.NodeKind = path.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
    e.DesktopFolder = Win(desktop);
    e.Path = path;
    e.Title = title;
    e.Ext = ext;
    e.Stack = ext.empty();
    return e;
  }
  FolderRecord Sub() {
    FolderRecord sub = FolderOf("sub");
    EXPECT_EQ(0, Store().FindFolderByPath(nullptr, sub, true));
    return sub;
  }

  LONG m_other = 0;
  FolderRecord m_otherRoot;
  FolderRecord m_otherIn;
  ProgressLog m_progress;
};

TEST_F(DocTransferDesktopsTest, DocumentsGoToAnotherDesktopWithEverythingTheyCarry) {
  const ItemRecord a = AddFullDocument("a.txt", "A");
  const ItemRecord b = AddFullDocument("b.txt", "B");
  const Extras carried = ExtrasOf(Db(), a.ItemNo);
  ASSERT_EQ(1u, carried.annotations.size());
  ASSERT_EQ(50, carried.posX);
  // A document that arrives on another desktop keeps its text, annotations and thumbnail, but its
  // position becomes (0, 0). The same value serves for "b", as AddFullDocument gives both
  // documents the same extras.
  Extras expected = carried;
  expected.posX = expected.posY = 0;

  // A shortcut changes nothing on either side.
  TransferDroppedDocuments(Store(), DOC_OP_SHORTCUT, m_otherRoot, {Entry("desk", "a", "txt")});
  EXPECT_TRUE(OtherRows(m_otherRoot.FolderNo).empty());
  EXPECT_TRUE(m_progress.opened.empty());

  TransferDroppedDocuments(Store(), DOC_OP_COPY, m_otherRoot, {Entry("desk", "a", "txt")});
  EXPECT_EQ("A", Slurp(Px("desk/a.txt")));
  EXPECT_EQ("A", Slurp(Px("other/a.txt")));
  // The source of a copy keeps everything, including its own position of (50, 60).
  EXPECT_EQ(carried, ExtrasOf(Db(), a.ItemNo));
  OnOther([&](CDesktopDb& db) {
    const LONG copy = Find(db, m_otherRoot.FolderNo, "a", "txt");
    ASSERT_NE(0, copy);
    EXPECT_EQ(expected, ExtrasOf(db, copy));
    ItemRecord row;
    row.ItemNo = copy;
    ASSERT_TRUE(db.GetItem(row));
    EXPECT_EQ(3, row.ItemType);
    EXPECT_EQ(0, row.MotherItemNo);
  });

  TransferDroppedDocuments(Store(), DOC_OP_MOVE, m_otherIn, {Entry("desk", "b", "txt")});
  EXPECT_FALSE(PosixExists(Px("desk/b.txt")));
  EXPECT_EQ("B", Slurp(Px("other/in/b.txt")));
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), ItemNames(m_root.FolderNo));
  ItemRecord gone;
  gone.ItemNo = b.ItemNo;
  ASSERT_TRUE(Db().GetItem(gone));
  // Asking for a deleted row is not an error: GetItem succeeds and sets the number to 0. A move
  // between desktops therefore makes a new row and deletes the old one, unlike a move within one
  // desktop.
  EXPECT_EQ(0, gone.ItemNo);
  OnOther([&](CDesktopDb& db) {
    const LONG moved = Find(db, m_otherIn.FolderNo, "b", "txt");
    ASSERT_NE(0, moved);
    EXPECT_EQ(expected, ExtrasOf(db, moved));
  });

  // And back from the other desktop (not the current one) to this one.
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, Sub(), {Entry("other", "b", "txt", "in")});
  // The source is now a desktop that is not the current one, so the transfer has to open it by the
  // folder named in the entry.
  EXPECT_EQ("B", Slurp(Px("desk/sub/b.txt")));
  EXPECT_FALSE(PosixExists(Px("other/in/b.txt")));
  EXPECT_TRUE(OtherRows(m_otherIn.FolderNo).empty());
  const LONG back = Find(Db(), m_sub, "b", "txt");
  ASSERT_NE(0, back);
  EXPECT_EQ(expected, ExtrasOf(Db(), back));

  EXPECT_TRUE(Shown().empty());
  // One dialog for each of the three drops that transferred something: code 3 for the copy and 4
  // for the two moves. The shortcut opened none.
  EXPECT_EQ((std::vector<int>{3, 4, 4}), m_progress.opened);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "b.txt"}), m_progress.files);
  EXPECT_EQ(0, m_progress.alive);
}

TEST_F(DocTransferDesktopsTest, StacksGoToAnotherDesktopPageByPage) {
  const LONG s = AddStack("s", 3);
  FillPages(s);
  const LONG t = AddStack("t", 2);
  FillPages(t);

  TransferDroppedDocuments(Store(), DOC_OP_COPY, m_otherRoot, {Entry("desk", "s", "")});
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, m_otherIn, {Entry("desk", "t", "")});
  EXPECT_TRUE(Shown().empty());

  EXPECT_EQ((std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}), Files("desk"));
  EXPECT_EQ((std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}), Files("other"));
  EXPECT_EQ((std::vector<std::string>{"t1.txt", "t2.txt"}), Files("other/in"));
  EXPECT_EQ("page 2", Slurp(Px("other/s2.txt")));
  // The copied stack still stands in its old folder with all its pages, while the moved one is
  // gone from there, both files and rows.
  EXPECT_EQ((std::vector<std::string>{"s[s1.txt s2.txt s3.txt]"}), Rows(Db(), m_root.FolderNo));
  EXPECT_EQ((std::vector<std::string>{"s[s1.txt s2.txt s3.txt]"}), OtherRows(m_otherRoot.FolderNo));
  EXPECT_EQ((std::vector<std::string>{"t[t1.txt t2.txt]"}), OtherRows(m_otherIn.FolderNo));
  ItemRecord gone;
  gone.ItemNo = t;
  ASSERT_TRUE(Db().GetItem(gone));
  EXPECT_EQ(0, gone.ItemNo);

  OnOther([&](CDesktopDb& db) {
    const LONG copy = Find(db, m_otherRoot.FolderNo, "s", "");
    ASSERT_NE(0, copy);
    ItemRecord stack;
    stack.ItemNo = copy;
    ASSERT_TRUE(db.GetItem(stack));
    // The new stack row must have its page count set, and a position row at the origin, besides
    // the pages that belong to it.
    EXPECT_EQ(3, stack.PageCount);
    ThumbPosRecord pos;
    pos.ItemNo = copy;
    LONG found = 0;
    ASSERT_TRUE(db.ReadThumbPos(pos, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(std::make_pair(LONG{0}, LONG{0}), std::make_pair(pos.ThumbPosX, pos.ThumbPosY));
    for (LONG n = 1; n <= 3; ++n) {
      ItemRecord page;
      ASSERT_TRUE(db.GetStackPage(copy, n, page));
      const Extras e = ExtrasOf(db, page.ItemNo);
      // Text and thumbnail are different for each page, so this shows that every page got its own
      // and not those of its neighbour.
      EXPECT_EQ("text of s" + std::to_string(n), e.text);
      EXPECT_EQ((std::vector<BYTE>{static_cast<BYTE>(n), 9}), e.thumb);
      EXPECT_EQ(1, e.hasPos);
    }
  });
  EXPECT_EQ((std::vector<int>{3, 4}), m_progress.opened);
  // The dialog names a stack once by its title, not page by page.
  EXPECT_EQ((std::vector<std::string>{"s", "t"}), m_progress.files);
}

TEST_F(DocTransferDesktopsTest, TheFolderLimitRefusesADocumentAndStopsAStack) {
  TheImportSettings().ShowFolderMax2000 = 10;
  AddFullDocument("a.txt", "A");
  AddFullDocument("b.txt", "B");
  AddStack("s", 3);
  // The other desktop's root is full (10 of 10), its folder "in" holds 8.
  OnOther([&](CDesktopDb& db) {
    for (int i = 0; i < 18; ++i) {
      ItemRecord row;
      // The first 10 rows fill the root and the remaining 8 go to "in". They are rows without
      // files, since the limit counts what is registered.
      row.FolderNo = i < 10 ? m_otherRoot.FolderNo : m_otherIn.FolderNo;
      row.Title = "x" + std::to_string(i);
      row.Ext = "txt";
      ASSERT_TRUE(db.AddItem(row));
    }
  });
  const std::string limit = "データの登録は、各フォルダ 10 件までです。\n処理を中止します。";

  // A full folder refuses each single document, and the next is still tried.
  platform::ui::ScriptMessageBox(IDOK);
  platform::ui::ScriptMessageBox(IDOK);
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, m_otherRoot,
                           {Entry("desk", "a", "txt"), Entry("desk", "b", "txt")});
  EXPECT_EQ((std::vector<std::string>{limit, limit}), Shown());

  // Three pages do not fit into 8 of 10: the whole run stops, the document
  // after the stack (which would fit) included.
  platform::ui::ScriptMessageBox(IDOK);
  // 8 + 3 = 11 is over the limit of 10, while the document alone would make only 9. It has to stay
  // all the same, because this result for a stack is an error that ends the run.
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, m_otherIn,
                           {Entry("desk", "s", ""), Entry("desk", "a", "txt")});
  EXPECT_EQ((std::vector<std::string>{"登録可能数を超えました。\n" + limit}), Shown());

  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "s1.txt", "s2.txt", "s3.txt"}),
            Files("desk"));
  EXPECT_TRUE(Files("other").empty());
  EXPECT_TRUE(Files("other/in").empty());
  EXPECT_EQ(10u, OtherRows(m_otherRoot.FolderNo).size());
  EXPECT_EQ(8u, OtherRows(m_otherIn.FolderNo).size());
}

TEST_F(DocTransferDesktopsTest, AStackWhosePageTwoIsTakenMovesNothing) {
  AddStack("s", 3);
  OnOther([&](CDesktopDb& db) {
    ItemRecord row;
    row.FolderNo = m_otherRoot.FolderNo;
    // Only the row is made and no file: on the other desktop, too, a name is taken when the
    // database has it. The first page is free, so the check has to cover all pages before any is
    // copied.
    row.Title = "s2";
    row.Ext = "txt";
    ASSERT_TRUE(db.AddItem(row));
  });
  platform::ui::ScriptMessageBox(IDOK);
  TransferDroppedDocuments(Store(), DOC_OP_MOVE, m_otherRoot, {Entry("desk", "s", "")});
  EXPECT_EQ((std::vector<std::string>{
                "フォルダ内に同名の文書「 s2.txt 」が存在します。\n処理を中止します。"}),
            Shown());
  EXPECT_EQ((std::vector<std::string>{"s1.txt", "s2.txt", "s3.txt"}), Files("desk"));
  EXPECT_TRUE(Files("other").empty());
  EXPECT_EQ((std::vector<std::string>{"s[s1.txt s2.txt s3.txt]"}), Rows(Db(), m_root.FolderNo));
  EXPECT_EQ((std::vector<std::string>{"s2.txt"}), OtherRows(m_otherRoot.FolderNo));
}

TEST_F(DocTransferDesktopsTest, RemovableMediaTakeDocumentsOfTheirOwnMediumOnly) {
  const LONG usb = AddDesktop(KIND_REMOVABLE_DESKTOP, Win("data") + "\\RemovableDB\\0000-1111.mdb",
                              0x1111, "USB");
  AddDesktop(KIND_REMOVABLE_DESKTOP, Win("data") + "\\RemovableDB\\0000-2222.mdb", 0x2222, "CARD");
  FolderRecord dest;
  dest.Path = "docs";
  dest.NodeKind = KIND_REMOVABLE_FOLDER;
  dest.RegistrationNo = usb;
  dest.FolderNo = 1;
  // The medium is not in a drive: reaching it asks for it, and cancelling
  // ends the drop without a word.
  int asked = 0;
  // The hooks are read, changed in one place and set again, so the others keep working.
  FilingStoreHooks hooks = Store().Hooks();
  hooks.requestMedium = [&](const std::string&, const std::string&) {
    ++asked;
    return IDCANCEL;
  };
  Store().SetHooks(hooks);
  auto removable = [](LONG mediaId) {
    DocumentClipboardEntry e;
    e.NodeKind = KIND_REMOVABLE_FOLDER;
    e.MediaID = mediaId;
    e.Path = "docs";
    e.Title = "a";
    e.Ext = "pdf";
    return e;
  };
  struct Case {
    const char* what;
    int operation;
    std::vector<DocumentClipboardEntry> entries;
    std::string message;  // empty: the drop goes on to the medium
  };
  const std::vector<Case> cases = {
      {"another medium, copy",
       DOC_OP_COPY,
       {removable(0x2222)},
       "リムーバブルメディアからリムーバブルメディアへのコピーはできません。\n処理を中止します。"},
      {"another medium after one of its own, move",
       DOC_OP_MOVE,
       {removable(0x1111), removable(0x2222)},
       "リムーバブルメディアからリムーバブルメディアへの移動はできません。\n処理を中止します。"},
      {"the same medium", DOC_OP_COPY, {removable(0x1111)}, ""},
      {"a local desktop", DOC_OP_MOVE, {Entry("desk", "a", "txt")}, ""},
  };
  for (const Case& c : cases) {
    asked = 0;
    if (!c.message.empty()) platform::ui::ScriptMessageBox(IDOK);
    TransferDroppedDocuments(Store(), c.operation, dest, c.entries);
    const auto shown = Shown();
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty()) << c.what;
      // Asked for exactly once: cancelling ends the drop and the request is not repeated for the
      // entry.
      EXPECT_EQ(1, asked) << c.what;
    } else {
      EXPECT_EQ((std::vector<std::string>{c.message}), shown) << c.what;
      EXPECT_EQ(0, asked) << c.what;
    }
  }
  EXPECT_TRUE(m_progress.opened.empty());
}

TEST_F(DocTransferDesktopsTest, AFailureHalfWayLeavesBothDesktopsAsTheyWere) {
  struct Case {
    const char* what;
    bool toOther;  // from desk to other, else from other to desk
    bool stack;
    int operation;
    // Makes the failure; the returned step undoes it.
    std::function<std::function<void()>()> inject;
  };
  // A statement on a desktop's main file, and the one that undoes it.
  auto run = [](CDesktopDb& db, const std::string& sql) {
    EXPECT_TRUE(db.MainConnection()->Execute(sql.c_str())) << sql;
  };
  auto onOther = [&](const std::string& sql, const std::string& undo) {
    OnOther([&](CDesktopDb& db) { run(db, sql); });
    // The statement that undoes the change is captured by value, as the parameter is gone by the
    // time the returned step runs; `run` lives as long as the test and is captured by reference.
    return std::function<void()>([&, undo] { OnOther([&](CDesktopDb& db) { run(db, undo); }); });
  };
  auto onDesk = [&](const std::string& sql, const std::string& undo) {
    run(Db(), sql);
    return std::function<void()>([&, undo] { run(Db(), undo); });
  };
  // A table put out of reach: every statement on it fails.
  auto hideOther = [&](const std::string& table) {
    return onOther("ALTER TABLE " + table + " RENAME TO " + table + "_away",
                   "ALTER TABLE " + table + "_away RENAME TO " + table);
  };
  // Declared outside the cases because the second connection has to hold its lock from the
  // preparation until the undo step releases it.
  std::unique_ptr<CAdoConnection> blocker;
  const std::vector<Case> cases = {
      {"the text row of a copied document is refused", true, false, DOC_OP_MOVE,
       [&] { return hideOther("TextMST"); }},
      {"the row of a copied stack is refused after its pages", true, true, DOC_OP_MOVE,
       [&] {
         // Another folder of the other desktop has a stack "s" already, and
         // stack titles are made unique across the desktop.
         return onOther("CREATE UNIQUE INDEX one_title ON ItemMST (Title) WHERE ItemType = 1",
                        "DROP INDEX one_title");
       }},
      {"the third page's annotation is refused", true, true, DOC_OP_COPY,
       [&] { return hideOther("AnnMST"); }},
      {"the moved document cannot leave its desktop", true, false, DOC_OP_MOVE,
       [&] {
         // This time a table of the source desktop is hidden, the side a move has to delete from.
         // Whatever has reached the destination by then must be taken back.
         return onDesk("ALTER TABLE ThumbPos RENAME TO ThumbPos_away",
                       "ALTER TABLE ThumbPos_away RENAME TO ThumbPos");
       }},
      {"the moved stack cannot leave its desktop", true, true, DOC_OP_MOVE,
       [&] {
         return onDesk("ALTER TABLE ThumbPos RENAME TO ThumbPos_away",
                       "ALTER TABLE ThumbPos_away RENAME TO ThumbPos");
       }},
      {"another program holds the destination's write lock", false, false, DOC_OP_MOVE,
       [&] {
         blocker = std::make_unique<CAdoConnection>();
         EXPECT_TRUE(blocker->Open(Db().GetMainDbPath().c_str(), GetDesktopDbPassword().c_str()));
         EXPECT_TRUE(blocker->BeginTrans());
         // With the short wait the test does not have to sit out the full time before the lock
         // counts as a failure. The undo step sets the longer wait again.
         Db().MainConnection()->SetBusyTimeout(50);
         return std::function<void()>([&] {
           Db().MainConnection()->SetBusyTimeout(10000);
           blocker->RollbackTrans();
           blocker.reset();
         });
       }},
  };

  // Desk's root: the document "a.txt" and the stack "s" (its page 3 with an
  // annotation); other's root the same under "o".
  const ItemRecord a = AddFullDocument("a.txt", "A");
  const LONG s = AddStack("s", 3);
  FillPages(s);
  {
    ItemRecord page;
    ASSERT_TRUE(Db().GetStackPage(s, 3, page));
    AnnRecord ann;
    ann.ItemNo = page.ItemNo;
    // Only the third page of the stack has an annotation, which is what the case with the hidden
    // AnnMST table builds on: the failure then comes after two pages.
    ann.Lines = {"a line"};
    ASSERT_TRUE(Db().WriteAnnotations(ann));
  }
  MakeFile(Px("other/o.txt"), "O");
  OnOther([&](CDesktopDb& db) {
    ItemRecord row;
    row.FolderNo = m_otherRoot.FolderNo;
    row.Title = "o";
    row.Ext = "txt";
    ASSERT_TRUE(db.AddItem(row));
    TextRecord text;
    text.ItemNo = row.ItemNo;
    text.TextData = "text of o";
    ASSERT_TRUE(db.WriteText(text));
    ItemRecord stack;
    stack.FolderNo = m_otherRoot.FolderNo;
    // The stack of the same title that the unique index needs. It lies in the root while the
    // transfer goes to "in", so the check of names within the folder does not catch it first.
    stack.Title = "s";
    stack.ItemType = 1;
    ASSERT_TRUE(db.AddItem(stack));
  });

  // Writes both desktops down as one list of strings: files, rows by folder and the row counts of
  // five tables. The prefixes tell the places apart, and the counts reveal rows that no folder
  // lists any more.
  auto state = [&] {
    std::vector<std::string> all = Files("desk");
    for (const auto& f : Files("desk/sub")) all.push_back("sub/" + f);
    for (const auto& f : Files("other")) all.push_back("other/" + f);
    for (const auto& f : Files("other/in")) all.push_back("other/in/" + f);
    for (const auto& r : Rows(Db(), m_root.FolderNo)) all.push_back("row " + r);
    for (const auto& r : Rows(Db(), m_sub)) all.push_back("sub row " + r);
    for (const char* table : {"ItemMST", "TextMST", "AnnMST", "ThumbMST", "ThumbPos"})
      all.push_back(std::string(table) + " " + std::to_string(CountRows(Db(), table)));
    OnOther([&](CDesktopDb& db) {
      for (const auto& r : Rows(db, m_otherRoot.FolderNo)) all.push_back("other row " + r);
      for (const auto& r : Rows(db, m_otherIn.FolderNo)) all.push_back("other in row " + r);
      for (const char* table : {"ItemMST", "TextMST", "AnnMST", "ThumbMST", "ThumbPos"})
        all.push_back(std::string("other ") + table + " " + std::to_string(CountRows(db, table)));
    });
    return all;
  };
  const std::vector<std::string> before = state();
  const Extras aExtras = ExtrasOf(Db(), a.ItemNo);

  for (const Case& c : cases) {
    const std::function<void()> undo = c.inject();
    platform::ui::ScriptMessageBox(IDOK);
    if (c.toOther) {
      TransferDroppedDocuments(Store(), c.operation, m_otherIn,
                               {Entry("desk", c.stack ? "s" : "a", c.stack ? "" : "txt")});
    } else {
      TransferDroppedDocuments(Store(), c.operation, Sub(), {Entry("other", "o", "txt")});
    }
    // Undone before anything is looked at, since a renamed table could not be counted and a held
    // lock would disturb the checks.
    undo();
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size()) << c.what;
    EXPECT_EQ(0u, shown[0].rfind("エラーが発生しました。\n処理を中止します。\n", 0)) << c.what;
    // Compared with the one state from before the first case. The cases share their documents,
    // which works only because each failure leaves everything as it was.
    EXPECT_EQ(before, state()) << c.what;
    EXPECT_EQ(aExtras, ExtrasOf(Db(), a.ItemNo)) << c.what;
    EXPECT_EQ(0, m_progress.alive) << c.what;
  }
}

TEST_F(DocTransferDesktopsTest, ADocumentHeldByAnotherUserIsRefusedAndTheNextOneGoes) {
  AddFullDocument("a.txt", "A");
  AddFullDocument("b.txt", "B");
  // Desk becomes a shared desktop, and another computer holds "a".
  const std::string main = Db().GetMainDbPath();
  const std::string local = Db().GetLocalDbPath();
  // The same database is closed and opened again as a shared one, since item locks between users
  // matter only there. A second connection then plays the other computer under a name of its own.
  ASSERT_TRUE(Db().Close());
  ASSERT_TRUE(Db().OpenDesktopDb(local, main, true)) << Db().GetErrorText();
  CDesktopDb otherUser;
  ASSERT_TRUE(otherUser.OpenDesktopDb(local, main, true));
  ASSERT_TRUE(otherUser.RegisterConnectionAsForTesting("other@pc2"));
  ASSERT_TRUE(otherUser.LockItem(Find(Db(), m_root.FolderNo, "a", "txt")));

  const LONG b = Find(Db(), m_root.FolderNo, "b", "txt");

  platform::ui::ScriptMessageBox(IDOK);
  TransferDroppedDocuments(Store(), DOC_OP_COPY, m_otherRoot,
                           {Entry("desk", "a", "txt"), Entry("desk", "b", "txt")});
  // Even a copy needs the lock of its source. The refusal concerns this one document, so "b" is
  // still copied.
  EXPECT_EQ((std::vector<std::string>{
                "選択された文書を他のユーザーが使用しています。\n処理を中止します。"}),
            Shown());
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), Files("desk"));
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), Files("other"));
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), OtherRows(m_otherRoot.FolderNo));
  // The lock this client took for "b" is gone after its entry, and the
  // other computer's lock of "a" is left as it was.
  EXPECT_TRUE(otherUser.LockItem(b));
  std::string holder;
  ASSERT_TRUE(Db().GetLockHolderName(Find(Db(), m_root.FolderNo, "a", "txt"), holder));
  EXPECT_EQ("other@pc2", holder);
}

// Within the shown folder a copy cannot keep its name, so the drop passes each shown item to the
// duplicate hook instead of transferring it. The hook here only records its calls, hence the
// folder must stay unchanged.
TEST_F(DocTransferDesktopsTest, ADropOntoItsOwnShownFolderIsDuplicatedByTheDataPane) {
  AddFullDocument("a.txt", "A");
  const LONG s = AddStack("s", 2);
  const LONG a = Find(Db(), m_root.FolderNo, "a", "txt");
  FolderRecord root = m_root;
  // A drop counts as one onto the shown folder only if that folder is the current one, so it is
  // selected first.
  Store().SelectFolder(&root, nullptr);
  ASSERT_EQ(m_root.FolderNo, Store().CurrentFolder().FolderNo);

  std::vector<SameFolderItem> calls;
  auto install = [&](int answer) {
    // The answer is captured by value because it is a parameter of the installing function; the
    // list of calls is shared with the test.
    SetSameFolderDuplicateHook([&calls, answer](const SameFolderItem& item) {
      calls.push_back(item);
      return answer;
    });
  };
  struct Case {
    const char* what;
    bool hook;
    std::vector<std::pair<LONG, bool>> shown;
    std::vector<DocumentClipboardEntry> entries;
    std::vector<std::pair<LONG, bool>> called;  // ItemNo and stack flag
  };
  const std::vector<Case> cases = {
      {"a shown document and stack",
       true,
       {{s, true}, {a, false}},
       {Entry("desk", "a", "txt"), Entry("desk", "s", "")},
       {{a, false}, {s, true}}},
      {"a document that is not shown", true, {{s, true}}, {Entry("desk", "a", "txt")}, {}},
      {"no data pane to duplicate", false, {{a, false}}, {Entry("desk", "a", "txt")}, {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    if (c.hook)
      install(TRANSFER_DONE);
    else
      SetSameFolderDuplicateHook(nullptr);
    // The store takes over the list, so a new one is made for every case.
    Store().SetDisplayedItems(std::make_unique<CShownItems>(c.shown));
    TransferDroppedDocuments(Store(), DOC_OP_COPY, m_root, c.entries);
    std::vector<std::pair<LONG, bool>> called;
    for (const SameFolderItem& item : calls) {
      called.emplace_back(item.itemNo, item.stack);
      EXPECT_EQ(item.itemNo, c.shown[item.displayedId - 1].first) << c.what;
    }
    EXPECT_EQ(c.called, called) << c.what;
    EXPECT_TRUE(Shown().empty()) << c.what;
  }
  // The folder itself never changed.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "s[s1.txt s2.txt]"}), Rows(Db(), m_root.FolderNo));

  // A failing duplicate stops the run.
  install(TRANSFER_ERROR);
  Store().SetDisplayedItems(
      std::make_unique<CShownItems>(std::vector<std::pair<LONG, bool>>{{a, false}, {s, true}}));
  calls.clear();
  TransferDroppedDocuments(Store(), DOC_OP_COPY, m_root,
                           {Entry("desk", "a", "txt"), Entry("desk", "s", "")});
  // The second entry is shown as well and would be duplicated next, so a single call proves that
  // the error ended the run.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(a, calls[0].itemNo);
}

}  // namespace
}  // namespace fstest
