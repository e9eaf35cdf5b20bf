/*
 * Draws the folder tree's node pictures with wx drawing calls and tells which of them a node
 * shows. One side builds the image list: each number from 0 up is turned into a shape and a
 * colour, drawn on a small bitmap and appended. The other side maps an icon kind and a colour to a
 * normal and a selected number in that list. The two share no state and agree only through the
 * numbering, so the range table and the icon kind table must change together.
 */
#include "foldertree/node_pictures.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "dialogs/dlg_folder_color.h"

namespace {

// The coordinates in the drawing code are literals for a 16 by 16 grid, so another size here would
// not scale the shapes.
constexpr int kSize = 16;
// One more than the last number in the range table of PictureOf; a number beyond that table would
// be drawn as a plain folder in the default colour.
constexpr int kCount = 186;

// The folder colours: 0 the default, 1 to 8 the colours a user can give,
// as the colour dialog shows them.
wxColour FolderColour(int colour) { return FolderColourOf(colour); }

enum class Shape {
  Computer,
  Network,
  Drive,
  Desktop,
  NetDesktop,
  Disc,
  LockedDisc,
  Folder,
  OpenFolder,
  NetFolder,
  NetOpenFolder,
  Search,
  Star,
  Memo
};

// The body is drawn after the tab and covers all but its top row; the lighter flap of an open
// folder goes over both, so the order matters.
void DrawFolder(wxDC& dc, const wxColour& fill, bool open) {
  dc.SetPen(wxPen(fill.ChangeLightness(55)));
  dc.SetBrush(wxBrush(fill));
  dc.DrawRectangle(1, 3, 6, 3);
  dc.DrawRectangle(1, 4, 14, 10);
  if (open) {
    dc.SetBrush(wxBrush(fill.ChangeLightness(125)));
    const wxPoint flap[] = {{3, 7}, {15, 7}, {13, 13}, {1, 13}};
    dc.DrawPolygon(4, flap);
  }
}

// Only the desktop, disc and folder shapes use the colour; the others have fixed colours.
void DrawShape(wxDC& dc, Shape shape, int colour) {
  const wxColour fill = FolderColour(colour);
  switch (shape) {
    case Shape::Computer:
    case Shape::Network:
      dc.SetPen(wxPen(wxColour(40, 40, 60)));
      dc.SetBrush(
          wxBrush(shape == Shape::Computer ? wxColour(90, 140, 220) : wxColour(80, 170, 150)));
      dc.DrawRectangle(1, 2, 14, 9);
      dc.DrawRectangle(5, 12, 6, 2);
      if (shape == Shape::Network) {
        dc.DrawLine(8, 14, 8, 16);
        dc.DrawLine(2, 15, 14, 15);
      }
      break;
    case Shape::Drive:
      dc.SetPen(wxPen(wxColour(40, 40, 60)));
      dc.SetBrush(wxBrush(wxColour(190, 190, 200)));
      dc.DrawRectangle(1, 5, 14, 7);
      dc.SetBrush(wxBrush(wxColour(60, 180, 60)));
      dc.DrawRectangle(11, 9, 2, 2);
      break;
    case Shape::Desktop:
    case Shape::NetDesktop:
      dc.SetPen(wxPen(fill.ChangeLightness(50)));
      dc.SetBrush(wxBrush(fill));
      dc.DrawRectangle(1, 3, 14, 9);
      dc.SetBrush(wxBrush(wxColour(255, 255, 255)));
      dc.DrawRectangle(3, 5, 10, 5);
      if (shape == Shape::NetDesktop) {
        dc.SetPen(wxPen(wxColour(40, 40, 60)));
        dc.DrawLine(8, 12, 8, 15);
        dc.DrawLine(3, 15, 13, 15);
      } else {
        dc.DrawRectangle(5, 12, 6, 2);
      }
      break;
    case Shape::Disc:
    case Shape::LockedDisc:
      dc.SetPen(wxPen(wxColour(60, 60, 80)));
      dc.SetBrush(wxBrush(fill.ChangeLightness(130)));
      dc.DrawCircle(8, 8, 7);
      dc.SetBrush(wxBrush(*wxWHITE));
      dc.DrawCircle(8, 8, 2);
      if (shape == Shape::LockedDisc) {
        dc.SetBrush(wxBrush(wxColour(200, 40, 40)));
        dc.DrawRectangle(10, 10, 6, 6);
      }
      break;
    case Shape::Folder:
    case Shape::OpenFolder:
      DrawFolder(dc, fill, shape == Shape::OpenFolder);
      break;
    case Shape::NetFolder:
    case Shape::NetOpenFolder:
      DrawFolder(dc, fill, shape == Shape::NetOpenFolder);
      dc.SetPen(wxPen(wxColour(40, 40, 60)));
      dc.DrawLine(8, 13, 8, 16);
      dc.DrawLine(4, 15, 12, 15);
      break;
    case Shape::Search:
      dc.SetPen(wxPen(wxColour(40, 40, 60), 2));
      dc.SetBrush(wxBrush(wxColour(200, 230, 255)));
      dc.DrawCircle(6, 6, 4);
      dc.DrawLine(9, 9, 14, 14);
      break;
    case Shape::Star: {
      dc.SetPen(wxPen(wxColour(160, 110, 0)));
      dc.SetBrush(wxBrush(wxColour(250, 200, 40)));
      const wxPoint star[] = {{8, 1},  {10, 6}, {15, 6}, {11, 9}, {13, 15},
                              {8, 11}, {3, 15}, {5, 9},  {1, 6},  {6, 6}};
      dc.DrawPolygon(10, star);
      break;
    }
    case Shape::Memo:
      dc.SetPen(wxPen(wxColour(150, 130, 40)));
      dc.SetBrush(wxBrush(wxColour(255, 245, 150)));
      dc.DrawRectangle(2, 1, 12, 14);
      dc.DrawLine(4, 5, 12, 5);
      dc.DrawLine(4, 8, 12, 8);
      dc.DrawLine(4, 11, 10, 11);
      break;
  }
}

// The shape and colour of picture number `index`.
void PictureOf(int index, Shape* shape, int* colour) {
  struct Range {
    int first, last;
    Shape shape;
  };
  // Both ends are inclusive, and the ranges run on from 0 to 185 without a gap. A range of 18
  // holds the nine colours twice: 19 and 28 are both a closed folder in colour 0, since (28 - 19)
  // % 9 is 0. A range of one picture has colour 0.
  static const Range ranges[] = {
      {0, 0, Shape::Computer},       {1, 18, Shape::Desktop},         {19, 36, Shape::Folder},
      {37, 54, Shape::OpenFolder},   {55, 55, Shape::Network},        {56, 73, Shape::NetDesktop},
      {74, 91, Shape::NetFolder},    {92, 109, Shape::NetOpenFolder}, {110, 110, Shape::Drive},
      {111, 128, Shape::Disc},       {129, 146, Shape::LockedDisc},   {147, 164, Shape::Folder},
      {165, 182, Shape::OpenFolder}, {183, 183, Shape::Search},       {184, 184, Shape::Star},
      {185, 185, Shape::Memo}};
  for (const Range& range : ranges) {
    if (index >= range.first && index <= range.last) {
      *shape = range.shape;
      *colour = range.first == range.last ? 0 : (index - range.first) % 9;
      return;
    }
  }
  *shape = Shape::Folder;
  *colour = 0;
}

}  // namespace

std::unique_ptr<wxImageList> MakeNodeImageList() {
  auto list = std::make_unique<wxImageList>(kSize, kSize, true, kCount);
  for (int i = 0; i < kCount; ++i) {
    wxBitmap bitmap(kSize, kSize, 24);
    {
      // The inner block ends the DC's life before the bitmap is added, because a bitmap should not
      // be used elsewhere while it is selected into a memory DC.
      wxMemoryDC dc(bitmap);
      // The same magenta is the mask colour given to Add below, which makes the undrawn background
      // transparent; the two must stay equal.
      dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
      dc.Clear();
      Shape shape;
      int colour;
      PictureOf(i, &shape, &colour);
      DrawShape(dc, shape, colour);
    }
    // Add appends, so going through the numbers in order makes each picture's position in the list
    // its number.
    list->Add(bitmap, wxColour(255, 0, 255));
  }
  return list;
}

bool NodeImagesOf(int iconKind, int colour, int* normal, int* selected) {
  // Any colour outside 1 to 8 becomes 0, which keeps the sum below inside the range of the icon
  // kind's own shape.
  const int c = (colour >= 1 && colour <= 8) ? colour : 0;
  struct Pictures {
    int normal, normalColour, selected, selectedColour;
  };
  // Indexed by icon kind; a colour flag of 1 adds the colour to the base number. Kind 6 with
  // colour 3 gives 74 + 3 = 77 and 92 + 3 = 95, a closed and an open network folder, both in
  // colour 3.
  static const Pictures table[16] = {
      {-1, 0, -1, 0},   {0, 0, 0, 0},     {1, 1, 1, 1},     {19, 1, 37, 1},
      {55, 0, 55, 0},   {56, 1, 56, 1},   {74, 1, 92, 1},   {110, 0, 110, 0},
      {111, 1, 111, 1}, {129, 1, 129, 1}, {147, 1, 165, 1}, {183, 0, 183, 0},
      {184, 0, 184, 0}, {19, 1, 37, 1},   {185, 0, 185, 0}, {19, 1, 37, 1}};
  // Entry 0 of the table is never read. On false both outputs are left as they were, so the caller
  // must check the result before using them.
  if (iconKind < 1 || iconKind > 15) return false;
  const Pictures& p = table[iconKind];
  *normal = p.normal + (p.normalColour ? c : 0);
  *selected = p.selected + (p.selectedColour ? c : 0);
  return true;
}
