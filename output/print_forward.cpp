// Forwarding documents to a PDF printer.
#include "output/print_forward.h"


#include "platform/print/print.h"
#include "platform/sys/sysapi.h"

namespace pp = platform::print;

namespace {

constexpr LONG kItemImage = 5;

// Each image goes as a print document of its own through a one-record run.
class CNoProgress : public IPrintProgress {
 public:
  void ShowPage(int) override {}
  bool IsCancelled() override { return false; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

}  // namespace

CForwardRun::CForwardRun(CDesktopDb& db, bool sharedUse, ItemFileResolver resolver)
    : m_db(db), m_sharedUse(sharedUse), m_resolver(std::move(resolver)) {}

// Sends the records in order, images through CPrintRun and other items through PrintOtherDocument,
// and collects the job numbers in m_jobs. It then blocks until none of them is listed as active,
// or until cancelled.
CForwardRun::Result CForwardRun::Run(const std::vector<LONG>& itemNos, const std::string& printer,
                                     const PrintOptions& options,
                                     const std::function<bool()>& isCancelled,
                                     const std::function<void(const std::string&)>& showMessage,
                                     int pollMs) {
  m_jobs.clear();
  if (!pp::PrinterExists(printer)) return NoPrinter;
  CPrintRun run(m_db, m_sharedUse, m_resolver);
  if (!run.Collect(itemNos, options)) return Failed;
  if (run.Count() == 0) return NothingToSend;
  CNoProgress quiet;
  if (!run.Lock(&quiet)) {
    for (const std::string& m : quiet.messages) showMessage(m);
    return Failed;
  }
  const auto cancelled = [&] { return isCancelled && isCancelled(); };
  Result result = Done;
  for (int i = 1; i <= run.Count() && result == Done; ++i) {
    const ItemRecord& item = run.Record(i - 1);
    if (item.ItemType == kItemImage) {
      pp::CPrintJob job;
      if (!job.Open(printer)) {
        result = Failed;
        break;
      }
      // Print takes the record range counted from 1, while Record and FilePath count from 0, hence
      // i here and i - 1 there.
      const CPrintRun::Result printed = run.Print(job, item.Title, i, i, &quiet);
      if (job.JobId() > 0) m_jobs.push_back(job.JobId());
      if (printed != CPrintRun::Printed) result = Failed;
    } else {
      const int job = PrintOtherDocument(run.FilePath(i - 1), printer);
      if (job > 0) {
        m_jobs.push_back(job);
      } else {
        // A document that cannot be printed is told and passed over.
        quiet.ShowMessage(
            "このファイルはアプリケーションに関連付けられていないので印刷できません\n" +
            run.FilePath(i - 1));
      }
    }
    for (const std::string& m : quiet.messages) {
      if (showMessage) showMessage(m);
    }
    // Cleared so that the next record does not repeat messages already shown.
    quiet.messages.clear();
    // Asked once a record has been handled, so cancelling takes effect between documents and also
    // replaces a Failed result from Print.
    if (cancelled()) result = Cancelled;
  }
  // Wait until the queue holds none of this program's jobs.
  while (result == Done) {
    // A single listed job from m_jobs keeps the loop going; other jobs on the same printer are
    // ignored. A document that returned no positive job number was not recorded, so it is not
    // waited for.
    bool waiting = false;
    for (const pp::JobEntry& job : pp::ListActiveJobs(printer)) {
      for (int mine : m_jobs) waiting = waiting || job.id == mine;
    }
    if (!waiting) break;
    if (cancelled()) {
      result = Cancelled;
      break;
    }
    Sleep(static_cast<DWORD>(pollMs));
  }
  // Both the sending loop and the wait can end as Cancelled, so jobs already queued are withdrawn
  // here in one place, before the run is released.
  if (result == Cancelled) pp::CancelOwnJobs(printer);
  run.Release();
  return result;
}
