// The document: fixed objects, page assembly and the file layout.
#include "output/pdf_document.h"

#include <algorithm>
#include <cstdio>

#include "output/output_file.h"
#include "output/pdf_page_model.h"
#include "platform/win/winerror.h"

namespace {

// Assembles a tagged PDF in memory and writes it as one file. The constructor creates the fixed
// objects in the order of their reserved numbers, so objects can refer to others that do not exist
// yet. AddPage then numbers a page's objects from the shared counter and links them into the page
// tree, the structure tree and the parent tree. Saving writes the objects one after another, notes
// the byte offset of each under its number, and ends with the cross-reference table and trailer
// built from those offsets.
std::string DescribeFailure(CPdfFileException::Cause cause, DWORD lastError,
                            const std::string& path) {
  char text[64];
  std::snprintf(text, sizeof text,
                "%s failed (error %u): ", cause == CPdfFileException::Create ? "create" : "write",
                static_cast<unsigned>(lastError));
  return text + path;
}

}  // namespace

CPdfFileException::CPdfFileException(Cause cause, DWORD lastError, const std::string& path)
    : std::runtime_error(DescribeFailure(cause, lastError, path)),
      m_cause(cause),
      m_lastError(lastError) {}

CPdfDocument::CPdfDocument() {
  // The creation order must match the constants in the class: NextNumber gives 1 here, 2 to the
  // procedure set, 3 to the catalog and 4 to the page tree. A new object put in between would
  // shift the later numbers and break the references made through the constants.
  m_info = std::make_unique<CPdfInfo>(NextNumber());
  m_procSet = std::make_unique<CPdfProcSet>(NextNumber());
  m_catalog = std::make_unique<CPdfCatalog>(NextNumber(), kPages, kStructTreeRoot);
  m_pageTree = std::make_unique<CPdfPages>(NextNumber());

  // Takes three consecutive numbers for a family and links them forward. With type0 = 5, the Type
  // 0 font points to its CID font 6, which points to its descriptor 7.
  const auto addFamily = [this](PdfTypeface face, int fontIndex) {
    const PdfObjectNumber type0 = NextNumber();
    m_fonts.push_back(std::make_unique<CPdfType0Font>(type0, face, fontIndex, type0 + 1));
    m_fonts.push_back(std::make_unique<CPdfCidFont>(NextNumber(), face, type0 + 2));
    m_fonts.push_back(std::make_unique<CPdfFontDescriptor>(NextNumber(), face));
  };
  addFamily(PdfTypeface::MinchoHorizontal, 0);  // 5, 6, 7
  addFamily(PdfTypeface::MinchoVertical, 4);    // 8, 9, 10
  addFamily(PdfTypeface::Gothic, 1);            // 11, 12, 13
  m_fonts.push_back(
      std::make_unique<CPdfTrueTypeFont>(NextNumber(), PdfTypeface::TimesNewRoman, 2));
  m_fonts.push_back(std::make_unique<CPdfTrueTypeFont>(NextNumber(), PdfTypeface::Arial, 3));

  // The eleven font objects end at 15, so these three get 16, 17 and 18, as the constants expect.
  m_structTreeRoot = std::make_unique<CPdfStructTreeRoot>(NextNumber(), kParentTree, kDocumentElem);
  m_documentElem = std::make_unique<CPdfDocumentElem>(NextNumber(), kStructTreeRoot);
  m_parentTree = std::make_unique<CPdfParentTree>(NextNumber());
}

CPdfDocument::~CPdfDocument() = default;

int CPdfDocument::AddPage(const CPdfPageModel& model) {
  // Taken before the page is stored, so it is 0 for the first page, the one the document opens at.
  const int pageIndex = static_cast<int>(m_pages.size());
  auto page = std::make_unique<CPdfPage>(NextNumber());
  auto contents = std::make_unique<CPdfContents>(NextNumber());
  auto array = std::make_unique<CPdfArray>(NextNumber());
  const PdfObjectNumber pageNumber = page->GetNumber();

  // The key returned is the page's position in the parent tree. It leads a reader from the page to
  // the array of its structure elements.
  page->SetStructParents(m_parentTree->AddArray(array->GetNumber()));
  if (pageIndex == 0) m_catalog->SetOpenAction(pageNumber);
  m_pageTree->AddKid(pageNumber);
  page->SetParent(kPages);
  page->SetProcSet(kProcSet);
  page->SetContents(contents->GetNumber());

  // Every page lists all five fonts.
  page->AddFontResource(0, 5);
  // The first argument is the font index used in the content stream, the second the object number.
  // The order of creation differs from the index order, so index 4 is object 8 and index 1 is
  // object 11.
  page->AddFontResource(4, 8);
  page->AddFontResource(1, 11);
  page->AddFontResource(2, 14);
  page->AddFontResource(3, 15);

  // Keeps each side between 72 and 3240 points, 1 to 45 inches. A width of 50 becomes 72; the
  // positions of images and text are not rescaled.
  page->SetMediaBox(std::clamp(model.GetWidthPoints(), 72, 3240),
                    std::clamp(model.GetHeightPoints(), 72, 3240));

  // An element's position in the array must equal its MCID. Both start at 0 for a page, so every
  // MCID taken must be followed by exactly one call, in the same order: one image and two lines
  // give 0, 1 and 2 in both.
  const auto addElement = [&](std::unique_ptr<CPdfStructElem> element) {
    m_documentElem->AddKid(element->GetNumber());
    array->AddElement(element->GetNumber());
    m_structElems.push_back(std::move(element));
  };

  for (const PdfPageImage& record : model.GetPageImages()) {
    // Counted over the whole document, so the image names stay distinct across pages, while the
    // MCID starts again with each page.
    const int imageIndex = static_cast<int>(m_images.size());
    auto image = std::make_unique<CPdfImage>(NextNumber(), imageIndex, record);
    page->AddImageResource(imageIndex, image->GetNumber());
    const int mcid = contents->AddFigure(record, imageIndex);
    m_images.push_back(std::move(image));
    auto element = std::make_unique<CPdfStructElem>(NextNumber(), kDocumentElem, mcid, pageNumber);
    element->SetType("Figure");
    element->SetTitle("図");
    element->SetAlt("図");
    addElement(std::move(element));
  }

  for (const PdfTextLine& line : model.GetTextLines()) {
    const int mcid = contents->AddTextBlock(line);
    auto element = std::make_unique<CPdfStructElem>(NextNumber(), kDocumentElem, mcid, pageNumber);
    element->SetType("P");
    element->SetTitle("段落");
    element->SetLang(line.fontIndex == 2 || line.fontIndex == 3 ? "EN-US" : "JA");
    addElement(std::move(element));
  }

  // Page and content stream are stored at the same index, which WriteFile relies on to pair them.
  m_pages.push_back(std::move(page));
  m_contents.push_back(std::move(contents));
  m_arrays.push_back(std::move(array));
  return static_cast<int>(m_pages.size());
}

int CPdfDocument::Save(const char* path) {
  m_path = path ? path : "";
  return WriteFile();
}

int CPdfDocument::WriteFile() {
  if (m_pages.empty()) return 0;

  // Indexed by object number, with slot 0 left unused, so the order of writing need not follow the
  // numbers.
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(m_count) + 1, 0);
  m_info->SetCreationDate(MakePdfDate());
  if (!m_images.empty()) m_procSet->SetImageFlag(1);

  output::COutputFile file;
  if (!file.Create(m_path.c_str())) {
    throw CPdfFileException(CPdfFileException::Create, ::GetLastError(), m_path);
  }
  const auto writeOrThrow = [&](const void* data, std::size_t size) {
    if (!file.Write(data, size)) {
      throw CPdfFileException(CPdfFileException::Write, ::GetLastError(), m_path);
    }
  };
  static constexpr char kHeader[] = "%PDF-1.4\r\n";
  writeOrThrow(kHeader, sizeof kHeader - 1);
  // The header is 10 bytes without its terminating null, so object 1 starts at offset 10.
  std::uint64_t offset = sizeof kHeader - 1;

  const auto write = [&](CPdfObject& object) {
    offsets[object.GetNumber()] = offset;
    // An object does not know the file's path and throws with an empty one; the exception is
    // raised again here with the path added.
    try {
      offset += object.WriteTo(file);
    } catch (const CPdfFileException& e) {
      throw CPdfFileException(e.GetCause(), e.GetLastError(), m_path);
    }
  };
  write(*m_info);
  write(*m_procSet);
  write(*m_catalog);
  write(*m_pageTree);
  for (auto& font : m_fonts) write(*font);
  write(*m_structTreeRoot);
  write(*m_documentElem);
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    write(*m_pages[i]);
    write(*m_contents[i]);
  }
  for (auto& image : m_images) write(*image);
  for (auto& element : m_structElems) write(*element);
  write(*m_parentTree);
  for (auto& array : m_arrays) write(*array);

  std::string tail;
  char line[64];
  // Each entry must be exactly 20 bytes, line end included, because readers find an entry by
  // multiplication. With 22 objects the section reads "0 23", since the free entry 0 counts too.
  std::snprintf(line, sizeof line, "xref\r\n0 %d\r\n0000000000 65535 f\r\n", m_count + 1);
  tail += line;
  for (PdfObjectNumber n = 1; n <= m_count; ++n) {
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                  static_cast<unsigned long long>(offsets[n]));
    tail += line;
  }
  // The fixed text takes 51 bytes, so even a ten-digit size fits in the buffer with its null.
  std::snprintf(line, sizeof line,
                "trailer\r\n<<\r\n/Size %d\r\n/Root %d 0 R\r\n/Info %d 0 R\r\n>>\r\n", m_count + 1,
                kCatalog, kInfo);
  tail += line;
  // The offset has moved past the last object but not past the tail, so it is the position of the
  // word xref.
  std::snprintf(line, sizeof line, "startxref\r\n%llu\r\n%%%%EOF\r\n",
                static_cast<unsigned long long>(offset));
  tail += line;
  writeOrThrow(tail.data(), tail.size());
  // A failed close counts as a failed write, so 1 is returned only once the file has closed
  // successfully.
  if (!file.Close()) throw CPdfFileException(CPdfFileException::Write, ::GetLastError(), m_path);
  return 1;
}
