/*
 * Joins the two windows by callbacks that hold references to them, so list and preview must
 * outlive the hooks set here; rows and areas are matched by index.
 */
#include "scanner/area_preview_link.h"

#include "scanner/area_list.h"

namespace scanner {

void LinkPreviewToList(PreviewHooks& hooks, CScanAreaList& list) {
  hooks.added = [&list](int l, int t, int w, int h, const std::string& name) {
    list.AddArea(l, t, w, h, name);
  };
  hooks.changed = [&list](int n, int l, int t, int w, int h, const std::string& name) {
    list.UpdateArea(n, l, t, w, h, name);
  };
  hooks.selected = [&list](int n) { list.SelectRow(n); };
}

void LinkListToPreview(CScanAreaList& list, CScanPreviewWnd& preview) {
  list.onSelected = [&preview](int row) {
    if (row >= 0) preview.SelectArea(row);
  };
  // An edit may also have moved a row: every area takes its row's place.
  list.onEdited = [&list, &preview](int row) {
    const CAreaListModel& model = list.Model();
    // Ends at the shorter of the two, so that the index runs past neither.
    for (int i = 0; i < model.Count() && i < preview.AreaCount(); ++i) {
      const AreaRow& r = model.Row(i);
      preview.UpdateArea(i, r.left, r.top, r.width, r.height);
    }
    if (row >= 0) preview.SelectArea(row);
  };
}

}  // namespace scanner
