// Conversion of documents into searchable PDF files.
#include "output/pdf_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "common/sjis_scan.h"
#include "output/ocr_workers.h"
#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/text/cp932.h"

namespace img = platform::imaging;

namespace {

AnnotationBurner& Burner() {
  static AnnotationBurner burner;
  return burner;
}

constexpr LONG kItemStack = 1;
constexpr LONG kItemImage = 5;

// The katakana of the half-width forms 0xA1 to 0xDF, as full-width code points.
constexpr std::uint16_t kHalfKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

std::string Utf8Of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

// The double-byte form of a single-byte character; a full-width question
// mark when it has none.
std::string WideForm(unsigned char c) {
  std::uint32_t cp = 0;
  if (c >= 0x21 && c <= 0x7E) cp = 0xFF01 + (c - 0x21);
  if (c >= 0xA1 && c <= 0xDF) cp = kHalfKana[c - 0xA1];
  if (cp) {
    if (auto cp932 = platform::text::ToCp932(Utf8Of(cp)); cp932 && cp932->size() == 2) {
      return *cp932;
    }
  }
  return "\x81\x48";
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteIfPresent(const std::string& path) {
  if (!FileExists(path)) return;
  ::SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFile(path.c_str());
}

std::string Format(const char* format, const std::string& a) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, a.c_str());
  return buffer;
}

}  // namespace

void SetAnnotationBurner(AnnotationBurner burner) { Burner() = std::move(burner); }
const AnnotationBurner& GetAnnotationBurner() { return Burner(); }

int AddTextLayer(CPdfPageModel& model, const PageText& text, double scale) {
  const auto scaled = [scale](LONG v) { return static_cast<LONG>(v * scale); };
  int added = 0;
  for (const PageTextLine& line : text.lines) {
    const LONG height = line.box.bottom - line.box.top;
    std::vector<PdfTextRun> runs;
    bool lastJapanese = false;
    LONG lastRight = 0;
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      const PageTextWord& word = line.words[w];
      // A recogniser's box may reach over the words after it; a word ends
      // where the next one begins.
      LONG right = word.box.right;
      if (w + 1 < line.words.size() && line.words[w + 1].box.left > word.box.left)
        right = std::min(right, line.words[w + 1].box.left);
      std::string characters;
      bool firstJapanese = false;
      bool japanese = false;
      for (std::size_t i = 0; i < word.text.size();) {
        const std::size_t length = common::CharLengthAt(word.text, i);
        const unsigned char c = static_cast<unsigned char>(word.text[i]);
        if (length == 2) {
          characters.append(word.text, i, 2);
          japanese = true;
        } else if (c > 0x20 && c != 0x7F) {
          characters += WideForm(c);
          japanese = c >= 0xA1 && c <= 0xDF;  // half-width katakana
        } else {
          i += length;
          continue;
        }
        if (characters.size() == 2) firstJapanese = japanese;
        i += length;
      }
      if (characters.empty()) continue;
      const RECT box{scaled(word.box.left), scaled(line.box.top), scaled(right),
                     scaled(line.box.bottom)};
      // Japanese is written without blanks: a word that meets Japanese on
      // either side goes on the run before it, as close words of a line.
      if (!runs.empty() && (lastJapanese || firstJapanese) &&
          word.box.left - lastRight < std::max<LONG>(height * 3 / 2, 1)) {
        runs.back().text += characters;
        runs.back().box.right = box.right;
      } else {
        runs.push_back({characters, box});
      }
      lastJapanese = japanese;
      lastRight = right;
    }
    if (runs.empty()) continue;
    // Readers of the PDF take a wide gap inside a line for the edge of a
    // column and read the rest of the line after the lines below it. A gap
    // of less than one and a half line heights belongs to the line: the run
    // before it reaches on to a blank's width before the next run.
    const LONG blank = scaled(std::max<LONG>(height / 4, 1));
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      const LONG gap = runs[i + 1].box.left - runs[i].box.right;
      if (gap > blank && gap < scaled(height * 3 / 2))
        runs[i].box.right = runs[i + 1].box.left - blank;
    }
    const int before = static_cast<int>(model.GetTextLines().size());
    if (model.AddTextRuns(runs, scaled(line.box.top), scaled(line.box.bottom),
                          scaled(line.baseline)) > before)
      ++added;
  }
  return added;
}

CPdfConverter::CPdfConverter(CDesktopDb& db, bool sharedUse) : m_db(db), m_sharedUse(sharedUse) {}

void CPdfConverter::Status(const std::string& text) {
  if (m_sink) m_sink->ShowStatus(text);
}

void CPdfConverter::Message(const std::string& text) {
  if (m_sink) m_sink->ShowMessage(text);
}

std::string CPdfConverter::ChooseOutputPath(const ItemRecord& item,
                                            const std::string& outputFolder) {
  const auto isFree = [&](const std::string& name) {
    const std::string path = outputFolder + name + ".pdf";
    if (FileExists(path) || FileExists(path + ".txt")) return false;
    LONG found = 0;
    LONG itemNo = 0;
    if (m_db.FindItemByName(item.FolderNo, name, "pdf", &found, &itemNo) && found) return false;
    if (m_db.FindItemByName(item.FolderNo, name + ".pdf", "txt", &found, &itemNo) && found) {
      return false;
    }
    return true;
  };
  std::string name = item.Title;
  for (int counter = 2; !isFree(name); ++counter) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%sその%d", item.Title.c_str(), counter);
    name = buffer;
  }
  return outputFolder + name + ".pdf";
}

bool CPdfConverter::LockForRun(const ItemRecord& item) {
  if (!m_sharedUse) return true;
  const bool locked =
      item.ItemType == kItemStack ? m_db.LockItemAlias(item.ItemNo) : m_db.LockItem(item.ItemNo);
  if (locked) {
    m_lockedItems.push_back(item.ItemNo);
    return true;
  }
  std::string holder;
  m_db.GetLockHolderName(item.ItemNo, holder);
  Message(holder.empty() ? std::string("この文書は他のユーザーが編集中です。")
                         : Format("この文書は%sが編集中です。", holder));
  return false;
}

// Only the locks this run took: the client may hold others for its own work.
void CPdfConverter::UnlockAfterRun() {
  for (LONG itemNo : m_lockedItems) m_db.UnlockItem(itemNo);
  m_lockedItems.clear();
}

// One page of a document in work: prepared on the conversion's thread,
// converted on a recognition thread, added to the document in page order.
struct CPdfConverter::PageWork {
  std::string imagePath;  // the page image, or its copy with the annotations burnt in
  std::string burnt;      // that copy, removed when the page is done
  std::string storedText;
  ItemRecord page;
  int task = -1;
  // Filled by the page's task.
  bool converted = false;
  CPdfPageModel model;
};

bool CPdfConverter::PreparePage(PageWork& work, const ItemRecord& page,
                                const std::string& folderPath, const std::string& workFolder,
                                int index) {
  work.page = page;
  work.imagePath = folderPath + "\\" + page.Title + "." + page.Ext;
  if (m_options.annotations && GetAnnotationBurner()) {
    AnnRecord ann;
    ann.ItemNo = page.ItemNo;
    std::vector<AnnotationItem> items;
    if (m_db.ReadAnnotations(ann)) {
      for (const std::string& line : ann.Lines) {
        AnnotationItem item;
        if (ParseAnnotationLine(line.c_str(), item)) items.push_back(item);
      }
    }
    if (!items.empty()) {
      // Every page in work has a copy of its own.
      const std::string annotated =
          workFolder + "\\ANNTMP" + (index ? std::to_string(index) : std::string()) + ".BMP";
      if (!GetAnnotationBurner()(work.imagePath.c_str(), items, annotated.c_str())) {
        DeleteIfPresent(annotated);
        return false;
      }
      work.imagePath = work.burnt = annotated;
    }
  }
  if (m_options.textLayer && m_textSource) {
    TextRecord text;
    text.ItemNo = page.ItemNo;
    LONG found = 0;
    if (m_db.ReadText(text, &found) && found) work.storedText = text.TextData;
  }
  return true;
}

// The part of a page that needs neither the desktop nor the windows: its
// image read, scaled and encoded, and its text recognised.
bool CPdfConverter::ConvertPage(PageWork& work) const {
  std::string posix;
  if (!platform::fs::ToPosixPath(work.imagePath, posix)) return false;
  img::FileInfo info;
  const std::int64_t memory = img::GetFileInfo(posix, 1, info) == img::kOk
                                  ? output::OcrPageMemory(info.width, info.height, info.bits)
                                  : 0;
  const output::COcrMemoryShare share(memory);
  img::CImage image;
  if (img::LoadFile(posix, 0, 0, image) != img::kOk) return false;
  const int depth = image.Bits() == 1 ? 1 : (image.Bits() == 8 && image.IsGreyscale() ? 8 : 24);

  const double scale = m_options.scale > 0 ? m_options.scale : 1.0;
  const int xres = image.XResolution();
  const int yres = image.YResolution();
  if (scale != 1.0) {
    const int width = std::max(1, static_cast<int>(image.Width() * scale));
    const int height = std::max(1, static_cast<int>(image.Height() * scale));
    if (img::Resize(image, width, height, 2) != img::kOk) return false;
    image.SetResolution(static_cast<int>(xres * scale), static_cast<int>(yres * scale));
  }
  // The page as the bitmap the encoder reads, made in memory.
  std::vector<std::uint8_t> bitmap;
  if (img::SaveMemory(image, img::kFormatBmp, depth, 0, bitmap) != img::kOk) return false;
  work.model.SetPageSize(image.Width(), image.Height(), image.XResolution());
  image = img::CImage();
  const bool encoded = work.model.AddPageImageData(bitmap, m_options.jpegQuality) != 0;
  bitmap = std::vector<std::uint8_t>();
  if (!encoded) return false;

  if (m_options.textLayer && m_textSource) {
    PageText recognised;
    if (m_textSource->GetPageText(work.imagePath.c_str(), work.page, work.storedText, recognised))
      AddTextLayer(work.model, recognised, scale);
  }
  return true;
}

CPdfConverter::Result CPdfConverter::Run(const std::vector<LONG>& itemNos,
                                         const std::string& folderPath,
                                         const std::string& workFolder,
                                         const std::string& outputFolder) {
  if (m_options.textLayer && m_textSource) m_textSource->BeginRun();
  for (LONG itemNo : itemNos) {
    if (folderPath.empty()) return Stopped;
    ItemRecord item;
    item.ItemNo = itemNo;
    if (!m_db.GetItem(item) || item.ItemNo == 0) {
      Message("エラーが発生しました。\n処理を中止します。");
      return Stopped;
    }
    if (!LockForRun(item)) {
      UnlockAfterRun();
      continue;
    }

    CPdfDocument document;
    const std::string outputPath = ChooseOutputPath(item, outputFolder);
    std::vector<ItemRecord> pages;
    if (item.ItemType == kItemStack) {
      if (m_db.OpenStackPages(item.ItemNo)) {
        LONG end = 0;
        ItemRecord page;
        while (m_db.FetchItem(page, &end) && !end)
          if (page.ItemType == kItemImage) pages.push_back(page);
        m_db.CloseItemCursor();
      }
    } else if (item.ItemType == kItemImage) {
      pages.push_back(item);
    }
    // The pages are converted side by side and added in their order.
    bool pagesOk = true;
    std::vector<std::shared_ptr<PageWork>> works;
    {
      output::COcrBatch batch(m_idle);
      for (std::size_t i = 0; i < pages.size() && pagesOk; ++i) {
        auto work = std::make_shared<PageWork>();
        if (!PreparePage(*work, pages[i], folderPath, workFolder, static_cast<int>(i))) {
          pagesOk = false;
          break;
        }
        work->task = batch.Add([this, work] { work->converted = ConvertPage(*work); });
        works.push_back(std::move(work));
      }
      for (const auto& work : works) {
        if (pagesOk) {
          Status(Format("%s 処理中", work->page.Title));
          pagesOk = batch.Wait(work->task) && work->converted;
          if (pagesOk) document.AddPage(work->model);
        }
        if (!pagesOk) batch.Cancel();
      }
      batch.Cancel();
    }
    // The burnt-in copies go whatever became of the pages; no page is in
    // work any more.
    for (const auto& work : works)
      if (!work->burnt.empty()) DeleteIfPresent(work->burnt);
    if (!pagesOk) {
      // A document with a page that cannot be read is not written half.
      Message(Format("%s のページ画像を読み込めませんでした。", item.Title));
      UnlockAfterRun();
      continue;
    }

    document.SetTitle(item.Title.c_str());
    document.SetKeywords(item.Comment.c_str());
    document.SetCreator(item.Creator.c_str());
    document.SetSubject("");
    document.SetAuthor("");
    document.SetProducer("");
    int written = 0;
    try {
      written = document.Save(outputPath.c_str());
    } catch (const CPdfFileException&) {
      DeleteIfPresent(outputPath);
      Message("ファイルの作成に失敗しました。\n処理を中止します。");
      UnlockAfterRun();
      return Stopped;
    } catch (const std::exception&) {
      DeleteIfPresent(outputPath);
      Message("エラーが発生しました。\n処理を中止します。");
      UnlockAfterRun();
      return Stopped;
    }
    // A document without an image page writes no file and lists none.
    if (written) m_created.push_back(outputPath);
    UnlockAfterRun();
  }
  return Done;
}
