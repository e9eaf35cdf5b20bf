// The objects of the program's own PDF writer. Every object formats its
// complete text (header line to "endobj", stream bytes included) into a byte
// buffer of its own; CPdfDocument writes the buffers one after another and
// ends the file with a classic cross-reference table (PDF 1.4, nothing
// compressed apart from the page images).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PdfTextLine;
struct PdfPageImage;

using PdfObjectNumber = std::int32_t;

namespace output {
class COutputFile;
}

// The UTF-16 code units of a CP932 text, each as four upper-case hexadecimal
// digits, high byte first; no byte order mark, no brackets. A byte sequence
// that is not CP932 comes out as U+FFFD.
std::string ToUtf16HexString(std::string_view cp932);

// The current local time as a PDF date body, "YYYYMMDDHHmmSS+HH'mm'" with the
// local zone's offset from UTC ("-" for zones west of UTC).
std::string MakePdfDate();

class CPdfObject {
 public:
  explicit CPdfObject(PdfObjectNumber number) : m_number(number) {}
  virtual ~CPdfObject() = default;
  CPdfObject(const CPdfObject&) = delete;
  CPdfObject& operator=(const CPdfObject&) = delete;

  // Formats the object's complete text into its buffer.
  virtual void Build() = 0;

  // Builds the object, writes its text and returns its length. A write that
  // fails throws CPdfFileException.
  std::uint32_t WriteTo(output::COutputFile& file);

  PdfObjectNumber GetNumber() const { return m_number; }
  std::uint32_t GetTextLength() const { return static_cast<std::uint32_t>(m_text.size()); }
  const std::string& GetText() const { return m_text; }

 protected:
  // Appends printf-formatted text to the buffer.
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

  PdfObjectNumber m_number;
  std::string m_text;
};

// Document information; every value is kept as the hexadecimal UTF-16 of its text.
class CPdfInfo : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;

  void SetCreator(const char* text) { m_creator = ToUtf16HexString(text ? text : ""); }
  void SetProducer(const char* text) { m_producer = ToUtf16HexString(text ? text : ""); }
  void SetTitle(const char* text) { m_title = ToUtf16HexString(text ? text : ""); }
  void SetSubject(const char* text) { m_subject = ToUtf16HexString(text ? text : ""); }
  void SetAuthor(const char* text) { m_author = ToUtf16HexString(text ? text : ""); }
  void SetKeywords(const char* text) { m_keywords = ToUtf16HexString(text ? text : ""); }
  void SetCreationDate(std::string date) { m_creationDate = std::move(date); }

 private:
  std::string m_creator;
  std::string m_producer;
  std::string m_title;
  std::string m_subject;
  std::string m_author;
  std::string m_keywords;
  std::string m_creationDate;
};

class CPdfProcSet : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;
  void SetImageFlag(int flag) { m_imageFlag = flag; }

 private:
  int m_imageFlag = 0;
};

// The five typefaces the text layer may name. The font index of a text line
// is 0 horizontal Mincho, 1 Gothic, 2 Times New Roman, 3 Arial, 4 vertical Mincho.
enum class PdfTypeface { MinchoHorizontal, MinchoVertical, Gothic, TimesNewRoman, Arial };

class CPdfType0Font : public CPdfObject {
 public:
  CPdfType0Font(PdfObjectNumber number, PdfTypeface face, int fontIndex, PdfObjectNumber descendant)
      : CPdfObject(number), m_face(face), m_fontIndex(fontIndex), m_descendant(descendant) {}
  void Build() override;

 private:
  PdfTypeface m_face;
  int m_fontIndex;
  PdfObjectNumber m_descendant;
};

class CPdfCidFont : public CPdfObject {
 public:
  CPdfCidFont(PdfObjectNumber number, PdfTypeface face, PdfObjectNumber descriptor)
      : CPdfObject(number), m_face(face), m_descriptor(descriptor) {}
  void Build() override;

 private:
  PdfTypeface m_face;
  PdfObjectNumber m_descriptor;
};

class CPdfFontDescriptor : public CPdfObject {
 public:
  CPdfFontDescriptor(PdfObjectNumber number, PdfTypeface face) : CPdfObject(number), m_face(face) {}
  void Build() override;

 private:
  PdfTypeface m_face;
};

class CPdfTrueTypeFont : public CPdfObject {
 public:
  CPdfTrueTypeFont(PdfObjectNumber number, PdfTypeface face, int fontIndex)
      : CPdfObject(number), m_face(face), m_fontIndex(fontIndex) {}
  void Build() override;

 private:
  PdfTypeface m_face;
  int m_fontIndex;
};

class CPdfCatalog : public CPdfObject {
 public:
  CPdfCatalog(PdfObjectNumber number, PdfObjectNumber pages, PdfObjectNumber structTreeRoot)
      : CPdfObject(number), m_pages(pages), m_structTreeRoot(structTreeRoot) {}
  void Build() override;
  void SetOpenAction(PdfObjectNumber page) { m_openAction = page; }

 private:
  PdfObjectNumber m_pages;
  PdfObjectNumber m_structTreeRoot;
  PdfObjectNumber m_openAction = 0;
};

class CPdfPages : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;
  void AddKid(PdfObjectNumber page) { m_kids.push_back(page); }

 private:
  std::vector<PdfObjectNumber> m_kids;
};

class CPdfPage : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;

  void SetParent(PdfObjectNumber parent) { m_parent = parent; }
  void SetContents(PdfObjectNumber contents) { m_contents = contents; }
  void SetProcSet(PdfObjectNumber procSet) { m_procSet = procSet; }
  void SetStructParents(int key) { m_structParents = key; }
  void SetMediaBox(int width, int height) {
    m_width = width;
    m_height = height;
  }
  void AddFontResource(int fontIndex, PdfObjectNumber font);
  void AddImageResource(int imageIndex, PdfObjectNumber image);

 private:
  int m_width = 595;
  int m_height = 842;
  PdfObjectNumber m_parent = 0;
  PdfObjectNumber m_contents = 0;
  PdfObjectNumber m_procSet = 0;
  int m_structParents = 0;
  std::vector<std::string> m_fontResources;
  std::vector<std::string> m_imageResources;
};

// The content stream of a page: the text blocks, then the figures, each a
// marked-content sequence with the page's next MCID.
class CPdfContents : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;

  // Add one piece and return the MCID it took.
  int AddTextBlock(const PdfTextLine& line);
  int AddFigure(const PdfPageImage& image, int imageIndex);

 private:
  std::vector<std::string> m_textBlocks;
  std::vector<std::string> m_figures;
  std::uint32_t m_totalLength = 0;
  int m_nextMcid = 0;
};

class CPdfImage : public CPdfObject {
 public:
  CPdfImage(PdfObjectNumber number, int imageIndex, const PdfPageImage& image);
  void Build() override;
  void SetImage(const PdfPageImage& image);

 private:
  int m_imageIndex;
  int m_x = 0;
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
  int m_pixelWidth = 0;
  int m_pixelHeight = 0;
  int m_bitsPerComponent = 0;
  int m_colour = 0;
  bool m_flate = false;
  std::vector<std::uint8_t> m_stream;
};

class CPdfStructTreeRoot : public CPdfObject {
 public:
  CPdfStructTreeRoot(PdfObjectNumber number, PdfObjectNumber parentTree, PdfObjectNumber document)
      : CPdfObject(number), m_parentTree(parentTree), m_document(document) {}
  void Build() override;

 private:
  PdfObjectNumber m_parentTree;
  PdfObjectNumber m_document;
};

class CPdfStructElem : public CPdfObject {
 public:
  CPdfStructElem(PdfObjectNumber number, PdfObjectNumber parent, int mcid, PdfObjectNumber page)
      : CPdfObject(number), m_parent(parent), m_mcid(mcid), m_page(page) {}
  void Build() override;

  void SetType(std::string type) { m_type = std::move(type); }
  // Texts in CP932; an empty text writes an empty value.
  void SetTitle(const char* text) { m_title = Encode(text); }
  void SetAlt(const char* text) { m_alt = Encode(text); }
  void SetLang(const char* text) { m_lang = Encode(text); }

 private:
  static std::string Encode(const char* text);

  PdfObjectNumber m_parent;
  int m_mcid;
  PdfObjectNumber m_page;
  std::string m_type = "P";
  std::string m_title;
  std::string m_alt;
  std::string m_lang;
};

class CPdfDocumentElem : public CPdfObject {
 public:
  CPdfDocumentElem(PdfObjectNumber number, PdfObjectNumber parent)
      : CPdfObject(number), m_parent(parent) {}
  void Build() override;
  void AddKid(PdfObjectNumber element) { m_kids.push_back(element); }

 private:
  PdfObjectNumber m_parent;
  std::vector<PdfObjectNumber> m_kids;
};

class CPdfParentTree : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;
  // Returns the array's 0-based key.
  int AddArray(PdfObjectNumber array) {
    m_arrays.push_back(array);
    return static_cast<int>(m_arrays.size()) - 1;
  }

 private:
  std::vector<PdfObjectNumber> m_arrays;
};

// The structure elements of one page, in MCID order.
class CPdfArray : public CPdfObject {
 public:
  using CPdfObject::CPdfObject;
  void Build() override;
  void AddElement(PdfObjectNumber element) { m_elements.push_back(element); }

 private:
  std::vector<PdfObjectNumber> m_elements;
};
