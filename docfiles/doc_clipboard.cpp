/*
 * Carries documents and file lists to and from the clipboard and drags. Outgoing entries become a
 * fixed-size binary block, and paths become a URI list; MakeDocumentDataObject joins the two.
 * Incoming blocks are checked in two stages: ParseDocumentClipboardBlock proves the layout, and
 * AcceptClipboardEntries then checks names and desktops, which the reading functions leave to
 * their caller. To enable commands, LatestClipboardOffer answers from a remembered state that is
 * refreshed in the background, while the reading functions open the clipboard themselves.
 */
#include "docfiles/doc_clipboard.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/time.h>

#include <cstring>
#include <memory>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/path_map.h"
#include "store/filing_store.h"

namespace {

// Field offsets within one entry.
constexpr std::size_t kKind = 0;
constexpr std::size_t kExtNumber = 4;
constexpr std::size_t kMediaId = 8;
constexpr std::size_t kDesktopFolder = 12;
// Follows the 261 bytes of the folder text: 12 + 261 = 273.
constexpr std::size_t kPath = 273;
// The path ends at 273 + 261 = 534; two unused bytes bring this number to a multiple of 4.
constexpr std::size_t kStack = 536;
constexpr std::size_t kTitle = 540;
// The text ends at 801 + 261 = 1062, and two more unused bytes fill the entry to 1064.
constexpr std::size_t kExt = 801;

void PutInt(std::uint8_t* at, LONG value) {
  const auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

LONG GetInt(const std::uint8_t* at) {
  const std::uint32_t v =
      at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
  // Going through 32 signed bits turns FF FF FF FF into -1 even where LONG is wider.
  return static_cast<LONG>(static_cast<std::int32_t>(v));
}

// Writes no terminating zero: the field must already be zeroed, and the cut at 260 bytes leaves
// its last byte alone.
void PutText(std::uint8_t* at, const std::string& text) {
  const std::size_t n = std::min(text.size(), DOC_CLIP_TEXT_SIZE - 1);
  std::memcpy(at, text.data(), n);
}

// Searches inside the field alone, so a text without its zero cannot run on into the next field;
// `out` is then left unchanged.
bool GetText(const std::uint8_t* at, std::string& out) {
  const void* zero = std::memchr(at, 0, DOC_CLIP_TEXT_SIZE);
  if (!zero) return false;
  out.assign(reinterpret_cast<const char*>(at), static_cast<const std::uint8_t*>(zero) - at);
  return true;
}

// Splits at "\" and "/", stepping over the second bytes of double-byte
// characters.
std::vector<std::string> SplitSjisPath(const std::string& path) {
  // Starting with one part means that an empty path gives one empty part, and a leading or doubled
  // separator gives an empty part as well, which IsSafeClipboardEntry refuses.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < path.size(); i += common::CharLengthAt(path, i)) {
    if (path[i] == '\\' || path[i] == '/') {
      parts.emplace_back();
    } else {
      parts.back().append(path, i, common::CharLengthAt(path, i));
    }
  }
  return parts;
}

bool IsPlainName(const std::string& name, bool mayBeEmpty) {
  if (name.empty()) return mayBeEmpty;
  if (name == "." || name == "..") return false;
  const std::vector<std::string> parts = SplitSjisPath(name);
  if (parts.size() != 1) return false;
  for (std::size_t i = 0; i < name.size(); i += common::CharLengthAt(name, i)) {
    // Looks at the first byte of each character, because the second byte of a double-byte
    // character may have the value of "|".
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      return false;
  }
  return true;
}

// Works on bytes, so a two-byte character such as C3 A9 becomes %C3%A9. The slash stays as it is
// to keep the path's structure, and "%" itself becomes %25.
std::string PercentEncode(const std::string& utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

wxDataFormat DocumentClipboardFormat() { return wxDataFormat(wxString(DOC_CLIPBOARD_FORMAT_NAME)); }

wxDataFormat FileListFormat() { return wxDataFormat(wxString(FILE_LIST_FORMAT_NAME)); }

std::vector<std::uint8_t> EncodeDocumentClipboardBlock(
    const std::vector<DocumentClipboardEntry>& entries) {
  // The zero fill supplies the end of every text and the unused bytes between fields.
  std::vector<std::uint8_t> block(DOC_CLIP_HEADER_SIZE + entries.size() * DOC_CLIP_ENTRY_SIZE, 0);
  PutInt(block.data(), static_cast<LONG>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DocumentClipboardEntry& e = entries[i];
    std::uint8_t* at = block.data() + DOC_CLIP_HEADER_SIZE + i * DOC_CLIP_ENTRY_SIZE;
    PutInt(at + kKind, e.NodeKind);
    PutInt(at + kExtNumber, e.ExtendedNumber);
    PutInt(at + kMediaId, e.MediaID);
    PutText(at + kDesktopFolder, e.DesktopFolder);
    PutText(at + kPath, e.Path);
    PutInt(at + kStack, e.Stack ? 1 : 0);
    PutText(at + kTitle, e.Title);
    // A stack is written without an extension, as IsSafeClipboardEntry demands of it.
    PutText(at + kExt, e.Stack ? std::string() : e.Ext);
  }
  return block;
}

bool ParseDocumentClipboardBlock(const void* data, std::size_t length,
                                 std::vector<DocumentClipboardEntry>& entries) {
  entries.clear();
  if (!data || length < DOC_CLIP_HEADER_SIZE) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const LONG count = GetInt(bytes);
  if (count < 0) return false;
  // Dividing the length, rather than multiplying the count, keeps a huge count from overflowing. A
  // block of 2132 bytes has room for (2132 - 4) / 1064 = 2 entries, so a count of 3 is refused.
  const std::size_t room = (length - DOC_CLIP_HEADER_SIZE) / DOC_CLIP_ENTRY_SIZE;
  if (static_cast<std::size_t>(count) != room ||
      (length - DOC_CLIP_HEADER_SIZE) % DOC_CLIP_ENTRY_SIZE != 0)
    return false;
  // Allocated after the count has been matched to the length, so the size is bounded by the data
  // received. Filling a local list also leaves `entries` empty if a later text fails.
  std::vector<DocumentClipboardEntry> read(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::uint8_t* at = bytes + DOC_CLIP_HEADER_SIZE + i * DOC_CLIP_ENTRY_SIZE;
    DocumentClipboardEntry& e = read[i];
    e.NodeKind = GetInt(at + kKind);
    e.ExtendedNumber = GetInt(at + kExtNumber);
    e.MediaID = GetInt(at + kMediaId);
    e.Stack = GetInt(at + kStack) != 0;
    if (!GetText(at + kDesktopFolder, e.DesktopFolder) || !GetText(at + kPath, e.Path) ||
        !GetText(at + kTitle, e.Title) || !GetText(at + kExt, e.Ext))
      return false;
  }
  entries = std::move(read);
  return true;
}

bool IsSafeClipboardEntry(const DocumentClipboardEntry& entry) {
  const LONG place = entry.NodeKind & NODE_PLACE_MASK;
  if (place != NODE_PLACE_LOCAL && place != NODE_PLACE_NETWORK && place != NODE_PLACE_REMOVABLE &&
      place != NODE_PLACE_EXTENDED)
    return false;
  // An empty path stands for the desktop's own folder and skips the test, which would refuse its
  // single empty part. Otherwise "a\..\b" fails on "..", "\a" on its empty first part and "C:\a"
  // on the colon.
  if (!entry.Path.empty()) {
    for (const std::string& part : SplitSjisPath(entry.Path))
      if (!IsPlainName(part, false)) return false;
  }
  if (!IsPlainName(entry.Title, false)) return false;
  if (!IsPlainName(entry.Ext, true)) return false;
  // A stack must have no extension and a document must have one.
  if (entry.Stack != entry.Ext.empty()) return false;
  return true;
}

// Registration numbers start at 1, which leaves 0 free to mean not found. Lookups may give null
// for a number within the count, so each result is tested before use.
LONG FindEntryDesktop(const CFilingStore& store, const DocumentClipboardEntry& entry) {
  const LONG place = entry.NodeKind & NODE_PLACE_MASK;
  const LONG kind = (place | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP);
  const int count = store.GetDesktopCount(kind);
  if (place == NODE_PLACE_EXTENDED) {
    if (entry.ExtendedNumber < 1 || entry.ExtendedNumber > count) return 0;
    return store.GetDesktopRegistration(kind, entry.ExtendedNumber) ? entry.ExtendedNumber : 0;
  }
  if (place == NODE_PLACE_REMOVABLE) {
    for (LONG n = 1; n <= count; ++n) {
      const DesktopRegistration* r = store.GetDesktopRegistration(kind, n);
      // The first desktop with this MediaID wins.
      if (r && r->MediaID == entry.MediaID) return n;
    }
    return 0;
  }
  if (entry.DesktopFolder.empty()) return 0;
  // Both sides are put in upper case, so a folder written in other letter case still matches its
  // registration.
  const std::string wanted = MakeUpperSjis(entry.DesktopFolder + "\\qx7.mdb");
  for (LONG n = 1; n <= count; ++n) {
    const DesktopRegistration* r = store.GetDesktopRegistration(kind, n);
    if (r && MakeUpperSjis(r->Path) == wanted) return n;
  }
  return 0;
}

std::string DocOperationWord(int operation) {
  switch (operation) {
    case DOC_OP_COPY:
      return "コピー";
    case DOC_OP_MOVE:
      return "移動";
    case DOC_OP_SHORTCUT:
      return "ショートカット作成";
  }
  return std::string();
}

std::string SourceNotFoundMessage(int operation) {
  // The word runs straight into the sentence: "コピー" gives "コピー元のフォルダ...".
  return DocOperationWord(operation) +
         "元のフォルダを発見できませんでした。(2)\n処理を中止します。";
}

bool AcceptClipboardEntries(const CFilingStore& store, int operation,
                            std::vector<DocumentClipboardEntry>& entries, std::string* refusal) {
  for (const DocumentClipboardEntry& e : entries) {
    // One refused entry empties the whole list, so a caller cannot go on with part of a selection.
    // The name test comes first, and an empty list is accepted.
    if (!IsSafeClipboardEntry(e) || FindEntryDesktop(store, e) == 0) {
      if (refusal) *refusal = SourceNotFoundMessage(operation);
      entries.clear();
      return false;
    }
  }
  return true;
}

std::string BuildUriList(const std::vector<std::string>& windowsPaths) {
  std::string out;
  for (const std::string& path : windowsPaths) {
    std::string posix;
    // Paths without a POSIX counterpart are left out, so the list can be shorter than the input or
    // empty.
    if (!platform::fs::ToPosixPath(path, posix)) continue;
    out += "file://" + PercentEncode(posix) + "\r\n";
  }
  return out;
}

std::vector<std::string> ParseUriList(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack its line end; `pos` then moves past the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines starting with "#" are comments in this format.
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "file://") != 0) continue;
    std::string rest = line.substr(7);
    // A host part ("file://localhost/...") is allowed only as localhost.
    if (rest.empty()) continue;
    if (rest[0] != '/') {
      const std::size_t slash = rest.find('/');
      if (slash == std::string::npos || rest.substr(0, slash) != "localhost") continue;
      // Drops the host and keeps the slash: "localhost/a" becomes "/a".
      rest = rest.substr(slash);
    }
    std::string posix;
    bool bad = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        // Both digits must lie inside the text: "%41" gives "A", while a line ending in "%4" is
        // dropped whole.
        const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        const char c = static_cast<char>(hi * 16 + lo);
        // A zero byte cannot be part of a file name and would end the path early wherever it is
        // used as a C string.
        if (c == 0) {
          bad = true;
          break;
        }
        posix += c;
        // Steps over the two digits; the loop itself steps over the last of the three characters.
        i += 2;
      } else {
        posix += rest[i];
      }
    }
    if (bad) continue;
    std::string windows;
    // Converted after decoding, so the mapping sees the real file name and not its escapes.
    if (platform::fs::ToWindowsPath(posix, windows)) paths.push_back(windows);
  }
  return paths;
}

wxDataObject* MakeDocumentDataObject(const std::vector<DocumentClipboardEntry>& entries,
                                     const std::vector<std::string>& windowsPaths) {
  // The composite owns the objects added to it, so the caller deletes just the composite. With no
  // entries and no usable paths it comes back without any format.
  auto* composite = new wxDataObjectComposite;
  if (!entries.empty()) {
    const std::vector<std::uint8_t> block = EncodeDocumentClipboardBlock(entries);
    auto* custom = new wxCustomDataObject(DocumentClipboardFormat());
    custom->SetData(block.size(), block.data());
    // The private block comes first: a target that takes both prefers it.
    composite->Add(custom, true);
  }
  const std::string uriList = BuildUriList(windowsPaths);
  if (!uriList.empty()) {
    auto* files = new wxCustomDataObject(FileListFormat());
    files->SetData(uriList.size(), uriList.data());
    // Becomes the preferred format when there is no private block before it.
    composite->Add(files, entries.empty());
  }
  return composite;
}

bool PutDocumentsOnClipboard(const std::vector<DocumentClipboardEntry>& entries,
                             const std::vector<std::string>& windowsPaths) {
  if (entries.empty()) return false;
  std::unique_ptr<wxDataObject> data(MakeDocumentDataObject(entries, windowsPaths));
  // Closes the clipboard again on every way out of the function.
  wxClipboardLocker lock(wxTheClipboard);
  if (!lock) return false;
  wxTheClipboard->Clear();
  // The clipboard takes ownership of the object, hence the release; deleting it here too would
  // free it twice.
  const bool placed = wxTheClipboard->SetData(data.release());
  // The remembered offer describes the former contents, so the next query must not wait for its
  // interval.
  ForgetClipboardOffer();
  return placed;
}

// Tests the formats from most to least specific, because documents put there by this program can
// offer a file list too. A clipboard that cannot be opened counts as empty.
int GetPasteClipboardKind() {
  wxClipboardLocker lock(wxTheClipboard);
  if (!lock) return PASTE_NONE;
  if (wxTheClipboard->IsSupported(DocumentClipboardFormat())) return PASTE_DOCUMENTS;
  if (wxTheClipboard->IsSupported(FileListFormat())) return PASTE_FILES;
  if (wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP))) return PASTE_PICTURE;
  return PASTE_NONE;
}

namespace {

// Receives the clipboard's formats asked for in the background.
class CClipboardOfferWatch : public wxEvtHandler {
 public:
  CClipboardOfferWatch() { Bind(wxEVT_CLIPBOARD_CHANGED, &CClipboardOfferWatch::OnFormats, this); }

  // Returns at once with the last known answer, which is all false until the first one arrives.
  ClipboardOffer Offer() {
    const wxLongLong now = wxGetLocalTimeMillis();
    // After a question at 1000 ms, calls up to 1299 ms reuse the answer and one at 1300 ms asks
    // again. A stale mark skips that interval, but a question still under way is not doubled.
    if (!m_asking && (m_stale || now - m_askedAt >= kAskEveryMs)) {
      m_askedAt = now;
      m_stale = false;
      // False while the toolkit still waits for an earlier answer.
      m_asking = wxTheClipboard->IsSupportedAsync(this);
    } else if (m_asking && now - m_askedAt >= kGiveUpMs) {
      m_asking = false;  // an owner that never answered; asked again later
    }
    return m_offer;
  }
  // Just sets a mark, which outlasts a question already under way: its answer may still describe
  // the old contents, so the next Offer after it asks once more.
  void Forget() { m_stale = true; }

 private:
  static constexpr long kAskEveryMs = 300;
  static constexpr long kGiveUpMs = 10000;

  // Replaces all four flags together, so nothing of an earlier offer remains, and clears
  // `m_asking` so that Offer can ask again.
  void OnFormats(wxClipboardEvent& event) {
    m_asking = false;
    m_offer.documents = event.SupportsFormat(DocumentClipboardFormat());
    m_offer.files = event.SupportsFormat(FileListFormat());
    m_offer.picture = event.SupportsFormat(wxDataFormat(wxDF_BITMAP)) ||
                      event.SupportsFormat(wxDataFormat(wxString(BITMAP_FILE_FORMAT_NAME)));
    m_offer.text = event.SupportsFormat(wxDataFormat(wxDF_UNICODETEXT)) ||
                   event.SupportsFormat(wxDataFormat(wxDF_TEXT));
    // The commands' state is worked out again with the answer.
    wxWakeUpIdle();
  }

  ClipboardOffer m_offer;
  bool m_asking = false;
  // Set from the start so that the first Offer asks without waiting.
  bool m_stale = true;
  wxLongLong m_askedAt = 0;
};

CClipboardOfferWatch& OfferWatch() {
  // Kept to the end of the program: the toolkit may still hold it as the
  // receiver of an answer.
  static CClipboardOfferWatch* watch = new CClipboardOfferWatch;
  return *watch;
}

}  // namespace

ClipboardOffer LatestClipboardOffer() { return OfferWatch().Offer(); }

void ForgetClipboardOffer() { OfferWatch().Forget(); }

bool ReadDocumentClipboard(std::vector<DocumentClipboardEntry>& entries) {
  entries.clear();
  wxClipboardLocker lock(wxTheClipboard);
  if (!lock || !wxTheClipboard->IsSupported(DocumentClipboardFormat())) return false;
  wxCustomDataObject custom(DocumentClipboardFormat());
  if (!wxTheClipboard->GetData(custom)) return false;
  // Success proves the layout alone; pass the entries through AcceptClipboardEntries before
  // joining their names to a folder.
  return ParseDocumentClipboardBlock(custom.GetData(), custom.GetSize(), entries);
}

bool ReadClipboardFiles(std::vector<std::string>& windowsPaths) {
  windowsPaths.clear();
  wxClipboardLocker lock(wxTheClipboard);
  const wxDataFormat format = FileListFormat();
  if (!lock || !wxTheClipboard->IsSupported(format)) return false;
  wxCustomDataObject files(format);
  if (!wxTheClipboard->GetData(files)) return false;
  // The length is given because the received bytes need not end with a zero.
  windowsPaths =
      ParseUriList(std::string(static_cast<const char*>(files.GetData()), files.GetSize()));
  // Also false when a list was there but none of its lines gave a usable path.
  return !windowsPaths.empty();
}
