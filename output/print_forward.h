// Forwarding documents to a PDF printer (a print queue named in the
// preferences): page images are drawn by the program, one print document
// each; other documents go to the queue as documents of their own. The run
// waits until its jobs have left the queue; a cancel removes the jobs it
// sent and only those.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/print_pages.h"

class CForwardRun {
 public:
  enum Result { Done = 0, Cancelled = 1, Failed = 2, NoPrinter = 3, NothingToSend = 4 };

  CForwardRun(CDesktopDb& db, bool sharedUse, ItemFileResolver resolver);

  // Sends the qualifying documents and stack pages of the items in order.
  // `isCancelled` is asked after every document and while waiting for the
  // queue (every `pollMs`); `showMessage` tells of a document that could not
  // be sent.
  Result Run(const std::vector<LONG>& itemNos, const std::string& printer,
             const PrintOptions& options, const std::function<bool()>& isCancelled,
             const std::function<void(const std::string&)>& showMessage, int pollMs = 200);

  // The jobs the run sent, in order.
  const std::vector<int>& Jobs() const { return m_jobs; }

 private:
  CDesktopDb& m_db;
  bool m_sharedUse;
  ItemFileResolver m_resolver;
  std::vector<int> m_jobs;
};
