// The table of sessions at its bound: which session goes for a newcomer,
// case by case, and the rule's promise checked as a model over mixes of
// traffic run against the controller itself (no network): a user whose
// address holds fewer sessions than another address never loses a page
// or a window and is never refused one, whatever the others do.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/sysapi.h"
#include "tests/support/temp_folder.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"

namespace {

using TSession = std::shared_ptr<TWebSession>;

class SessionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    TWebSettings::Instance().Set(WebSettingsValues{});
  }
  static void SetPassword(bool password) {
    WebSettingsValues values;
    if (password) values.PasswordHash = HashWebPassword("pw");
    TWebSettings::Instance().Set(values);
  }
  quillary::testing::CTempFolder m_cache{"qwebtable"};
};

// A document window of the main page `top`, as its link opens it.
TSession WindowOf(TIWServerController& controller, const TSession& top) {
  TSessionParams doc;
  doc.Sid = top->Sid;
  doc.Did = 1;
  doc.Iid = 2;
  return controller.NewSession(doc, top->ClientAddress);
}

bool Live(TIWServerController& controller, const TSession& session) {
  return controller.FindSessionByCache(session->CacheId, session->ClientAddress) == session;
}

// Which session goes when the table (16) is full: each case names a few
// sessions, the rest of the table is filled with main pages in use, each
// of an address of its own. What a session's user did (`used`: a click, a
// document opened from the main page, a window's document taken) and how
// long ago are set as the requests would have set them.
TEST_F(SessionTableTest, TheAddressThatHoldsTheMostGivesUpAPlace) {
  constexpr int kPage = -2, kLogin = -3;  // the newcomers other than a window of a page
  constexpr int kRefused = -1;
  struct TSpec {
    std::string address;
    int top;  // -1: a main page; else a window of that main page
    bool used;
    int idle;  // seconds since its user last did something (or it opened)
  };
  const std::string a = "10.0.0.1", b = "10.0.0.2", c = "10.0.0.3", f = "10.0.0.6";
  struct TCase {
    const char* what;
    std::vector<TSpec> sessions;
    int newcomer;  // kPage or kLogin from `from`, else a window of that main page
    std::string from;
    int goes;  // the session that goes, or kRefused
  } cases[] = {
      {"of the address with most, the session idle longest, whatever its kind",
       {{a, -1, true, 50}, {a, 0, true, 10}, {a, 0, true, 20}, {b, -1, true, 90}, {b, 3, true, 90}},
       kPage,
       c,
       0},
      {"of the address with most, one on which nothing was done before one idle longer",
       {{a, -1, true, 90}, {a, -1, false, 5}, {a, -1, true, 60}, {b, -1, false, 99}},
       kPage,
       c,
       1},
      {"a client that holds the most replaces its own pages, the oldest first",
       {{f, -1, false, 4}, {f, -1, false, 3}, {f, -1, false, 2}, {a, -1, true, 0}, {a, 3, true, 60}},
       kPage,
       f,
       0},
      {"its pages in use as well, once it holds the most, by a login too",
       {{f, -1, true, 4}, {f, -1, true, 3}, {f, -1, true, 9}, {a, -1, true, 0}, {a, 3, true, 60}},
       kLogin,
       f,
       2},
      {"a tie: the newcomer's own address gives up a place",
       {{a, -1, true, 0}, {a, 0, true, 5}, {b, -1, true, 0}, {b, 2, true, 50}, {b, 2, true, 60}},
       0,
       a,
       1},
      {"a tie of others: of them, the session idle longest",
       {{a, -1, true, 0}, {a, 0, true, 30}, {b, -1, true, 0}, {b, 2, true, 40}},
       kPage,
       c,
       3},
      {"a window never ends its own main page: another of its address goes",
       {{a, -1, true, 90}, {a, 0, true, 5}, {a, -1, true, 1}},
       0,
       a,
       1},
      {"a window refused when its address holds the most and nothing but its main page",
       {{a, -1, true, 0}},
       0,
       a,
       kRefused},
      {"a reader's address that holds fewer loses nothing to a window of one with more",
       {{a, -1, true, 0}, {a, 0, true, 99}, {b, -1, true, 0}, {b, 2, true, 1}, {b, 2, true, 2}},
       2,
       b,
       4},
  };
  constexpr size_t kTable = 16;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    quillary::testing::CTempFolder cache{"qwebwhich"};
    TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 10 * 60 * 1000,
                                   kTable);
    std::vector<TSession> sessions;
    for (const TSpec& spec : t.sessions) {
      sessions.push_back(spec.top < 0 ? controller.NewSession({}, spec.address)
                                      : WindowOf(controller, sessions[spec.top]));
      ASSERT_EQ(sessions.back()->Page, spec.top < 0 ? TPageKind::Main : TPageKind::Sub);
    }
    std::vector<TSession> fillers;
    while (sessions.size() + fillers.size() < kTable) {
      fillers.push_back(controller.NewSession({}, "10.9.0." + std::to_string(fillers.size())));
      fillers.back()->Used = true;
    }
    // Opening the windows made their main pages used: each is set now.
    const DWORD now = GetTickCount();
    for (size_t i = 0; i < sessions.size(); ++i) {
      sessions[i]->Used = t.sessions[i].used;
      sessions[i]->LastUse = now - static_cast<DWORD>(t.sessions[i].idle) * 1000;
      if (!t.sessions[i].used) sessions[i]->Started = sessions[i]->LastUse;
    }
    ASSERT_EQ(controller.SessionCount(), kTable);
    const TSession newcomer = t.newcomer == kPage    ? controller.NewSession({}, t.from)
                              : t.newcomer == kLogin ? controller.NewLoggedInSession(t.from)
                                                     : WindowOf(controller, sessions[t.newcomer]);
    EXPECT_EQ(Live(controller, newcomer), t.goes != kRefused);
    for (size_t i = 0; i < sessions.size(); ++i) {
      EXPECT_EQ(Live(controller, sessions[i]), static_cast<int>(i) != t.goes) << i;
    }
    EXPECT_EQ(std::count_if(fillers.begin(), fillers.end(),
                            [&](const TSession& s) { return Live(controller, s); }),
              static_cast<long>(fillers.size()));
    EXPECT_LE(controller.SessionCount(), kTable);
  }
}

// The model: every session a mix makes through the controller, whether
// its user is one the rule must protect (a reader, an office's user), and
// a check after each step. A protected session that went, or a protected
// user's window that was refused, is a fault unless its address held at
// least as many sessions as every other address at that moment (the
// newcomer counted with its own address). A protected window that went
// between its page and its download (its user waiting for the document)
// is a fault when its address kept a session on which nothing was done
// since before that window opened (other than a new window's own main
// page): the address gives up its session idle longest.
class CTableModel {
 public:
  CTableModel(const std::string& cacheFolder, size_t table, bool password)
      : m_controller(cacheFolder, 10 * 60 * 1000, table), m_table(table), m_password(password) {}

  TIWServerController& Controller() { return m_controller; }
  size_t Table() const { return m_table; }

  // A new main page of `address` (a visit of the start page, or a login
  // with a password set).
  TSession Page(const std::string& address, bool guarded) {
    return Step(address, guarded, [&] {
      return m_password ? m_controller.NewLoggedInSession(address)
                        : m_controller.NewSession({}, address);
    });
  }
  // A document window opened from `top`, which takes its document; null
  // when it was refused, or when `top` went before (its links open
  // nothing).
  TSession Window(const TSession& top, bool guarded) {
    TSession window = OpenWindow(top, guarded);
    if (window) TakeDocument(window);
    return window;
  }
  // A document window's page, opened from `top`: its document is still to
  // be taken (TakeDocument). Null as for Window.
  TSession OpenWindow(const TSession& top, bool guarded) {
    if (top->Ended) return nullptr;
    // Opening it is its main page's use, before anything goes for it.
    Done(top);
    TSession window = Step(
        top->ClientAddress, guarded, [&] { return WindowOf(m_controller, top); }, top.get());
    if (window->Ended) {
      if (guarded) Refused(top->ClientAddress);
      return nullptr;
    }
    EXPECT_EQ(window->Page, TPageKind::Sub);
    Entry(window)->waiting = true;
    return window;
  }
  // The window's page asks for its document: true when it came (the
  // window was still there).
  bool TakeDocument(const TSession& window) {
    if (TEntry* e = Entry(window)) e->waiting = false;
    return Act(window, TSessionUse::Act);
  }
  // A request of the session's page: a click or its keep-alive.
  bool Act(const TSession& session, TSessionUse use) {
    const bool live =
        m_controller.FindSession(session->Key, session->ClientAddress, use) == session;
    if (live && use == TSessionUse::Act) Done(session);
    return live;
  }

  // The protected sessions that went, and the protected windows refused,
  // when their address did not hold the most.
  const std::vector<std::string>& Faults() const { return m_faults; }
  // The protected sessions that went and the windows refused, in all.
  size_t GuardedLost() const { return m_guardedLost; }

 private:
  struct TEntry {
    TSession session;
    bool guarded;
    unsigned long done;    // the model's step when its user last did something
    bool waiting = false;  // a window whose document is still to be taken
  };
  TEntry* Entry(const TSession& session) {
    for (TEntry& e : m_made) {
      if (e.session == session) return &e;
    }
    return nullptr;
  }
  void Done(const TSession& session) {
    if (TEntry* e = Entry(session)) e->done = ++m_clock;
  }
  std::map<std::string, size_t> Held(const std::string& newcomer) const {
    std::map<std::string, size_t> held{{newcomer, 1}};
    for (const TEntry& e : m_made) {
      if (!e.session->Ended) ++held[e.session->ClientAddress];
    }
    return held;
  }
  static bool HoldsTheMost(const std::map<std::string, size_t>& held, const std::string& address) {
    const size_t own = held.count(address) ? held.at(address) : 0;
    return std::all_of(held.begin(), held.end(), [own](const auto& h) { return h.second <= own; });
  }
  // `kept`: a session that may not go for the newcomer (a window's own
  // main page).
  TSession Step(const std::string& address, bool guarded, const std::function<TSession()>& make,
                const TWebSession* kept = nullptr) {
    m_before = Held(address);
    std::vector<size_t> live;
    for (size_t i = 0; i < m_made.size(); ++i) {
      if (!m_made[i].session->Ended) live.push_back(i);
    }
    TSession made = make();
    for (size_t i : live) {
      const TEntry& e = m_made[i];
      if (!e.session->Ended || !e.guarded) continue;
      ++m_guardedLost;
      if (!HoldsTheMost(m_before, e.session->ClientAddress)) {
        m_faults.push_back("a session of " + e.session->ClientAddress + " went for one of " +
                           address);
      }
      if (!e.waiting) continue;
      for (size_t j : live) {
        const TEntry& other = m_made[j];
        if (!other.session->Ended && other.session.get() != kept &&
            other.session->ClientAddress == e.session->ClientAddress && other.done < e.done) {
          m_faults.push_back("a window of " + e.session->ClientAddress +
                             " went before its document while a session of its address idle "
                             "longer stayed");
          break;
        }
      }
    }
    if (!made->Ended) m_made.push_back({made, guarded, ++m_clock});
    // The ended ones are no longer needed.
    m_made.erase(std::remove_if(m_made.begin(), m_made.end(),
                                [](const TEntry& e) { return e.session->Ended.load(); }),
                 m_made.end());
    return made;
  }
  void Refused(const std::string& address) {
    ++m_guardedLost;
    if (!HoldsTheMost(m_before, address)) {
      m_faults.push_back("a window of " + address + " was refused");
    }
  }

  TIWServerController m_controller;
  const size_t m_table;
  const bool m_password;
  std::vector<TEntry> m_made;
  std::map<std::string, size_t> m_before;
  std::vector<std::string> m_faults;
  size_t m_guardedLost = 0;
  unsigned long m_clock = 0;  // the model's steps
};

// What the others do to each page they open: nothing, its keep-alive, a
// click.
enum class TDoes { Nothing, KeepAlive, Click };

// The traffic of a mix, run on a model; `overfills`: even the table as the
// server has it, so that the guarded users' own addresses give up places.
struct TMix {
  std::string what;
  bool password;
  std::function<void(CTableModel&)> run;
  bool overfills = false;
};

// `count` users, each a main page of `addressOf(i)` with one click and
// `windows` document windows; guarded.
std::vector<TSession> Readers(CTableModel& model, int count, int windows,
                              const std::function<std::string(int)>& addressOf) {
  std::vector<TSession> pages;
  for (int i = 0; i < count; ++i) {
    TSession page = model.Page(addressOf(i), true);
    if (page->Ended) continue;
    model.Act(page, TSessionUse::Act);
    for (int w = 0; w < windows; ++w) model.Window(page, true);
    pages.push_back(page);
  }
  return pages;
}

// The users of `pages` open `windows` document windows each, in turns, as
// browsers do: a window's page first, then its document, which its user's
// browser asks for at once, but which comes only after every user opened
// the next window; guarded. Every window gets its document.
void WindowsInTurns(CTableModel& model, const std::vector<TSession>& pages, int windows) {
  std::vector<TSession> waiting;
  int lost = 0;  // windows whose document did not come
  for (int w = 0; w <= windows; ++w) {
    std::vector<TSession> opened;
    if (w < windows) {
      for (const TSession& page : pages) {
        if (TSession window = model.OpenWindow(page, true)) opened.push_back(window);
      }
    }
    for (const TSession& window : waiting) lost += !model.TakeDocument(window);
    waiting = std::move(opened);
  }
  EXPECT_EQ(lost, 0);
}

// One client opening `count` main pages from `addresses` addresses in
// turn, doing `does` on each.
void Client(CTableModel& model, int count, int addresses, TDoes does) {
  for (int i = 0; i < count; ++i) {
    TSession page = model.Page("10.66.0." + std::to_string(i % addresses + 1), false);
    if (does == TDoes::KeepAlive) model.Act(page, TSessionUse::KeepAlive);
    if (does == TDoes::Click) model.Act(page, TSessionUse::Act);
  }
}

std::string ReaderAddress(int i) { return "10.1.0." + std::to_string(i + 1); }

std::vector<TMix> Mixes() {
  std::vector<TMix> mixes;
  const struct {
    const char* what;
    TDoes does;
  } kinds[] = {{"reloads", TDoes::Nothing},
               {"keep-alives", TDoes::KeepAlive},
               {"a click on each", TDoes::Click}};
  for (const int addresses : {1, 4, 16}) {
    for (const auto& kind : kinds) {
      for (const bool password : {false, true}) {
        if (password && kind.does == TDoes::Nothing) continue;
        mixes.push_back(
            {"one client from " + std::to_string(addresses) + " addresses, " + kind.what +
                 (password ? ", logins" : ""),
             password, [addresses, does = kind.does](CTableModel& model) {
               const auto readers = Readers(model, 3, 12, ReaderAddress);
               Client(model, 300, addresses, does);
               for (const TSession& page : readers) {
                 for (int w = 0; w < 3; ++w) model.Window(page, true);
               }
             }});
      }
    }
  }
  for (const int office : {40, 100}) {
    const std::string users = "an office of " + std::to_string(office) + " users behind one address";
    mixes.push_back({users + " after a client's 300 idle pages", false, [office](CTableModel& model) {
                       Client(model, 300, 1, TDoes::KeepAlive);
                       Readers(model, office, 1, [](int) { return std::string("10.2.0.1"); });
                     }});
    mixes.push_back({users + ", then a client's 300 idle logins", true, [office](CTableModel& model) {
                       const auto users =
                           Readers(model, office, 1, [](int) { return std::string("10.2.0.1"); });
                       Client(model, 300, 1, TDoes::KeepAlive);
                       for (const TSession& page : users) model.Window(page, true);
                     }});
  }
  mixes.push_back({"300 idle visitors, each from an address of its own, beside three readers",
                   false, [](CTableModel& model) {
                     const auto readers = Readers(model, 3, 12, ReaderAddress);
                     for (int i = 0; i < 300; ++i) {
                       model.Page("10.3." + std::to_string(i / 200) + "." +
                                      std::to_string(i % 200 + 1),
                                  false);
                     }
                     for (const TSession& page : readers) model.Window(page, true);
                   }});
  mixes.push_back({"six waves of 60 visitors that each click once, beside three readers", false,
                   [](CTableModel& model) {
                     const auto readers = Readers(model, 3, 12, ReaderAddress);
                     for (int wave = 0; wave < 6; ++wave) {
                       std::vector<TSession> pages;
                       for (int i = 0; i < 60; ++i) {
                         pages.push_back(model.Page("10.4." + std::to_string(wave) + "." +
                                                        std::to_string(i + 1),
                                                    false));
                       }
                       // Each wave's visitors click once their page came;
                       // on the table as the server has it, none lost it
                       // before.
                       for (const TSession& page : pages) {
                         const bool kept = model.Act(page, TSessionUse::Act);
                         if (model.Table() == TIWServerController::kDefaultMaxSessions) {
                           EXPECT_TRUE(kept);
                         }
                       }
                     }
                     for (const TSession& page : readers) model.Window(page, true);
                   }});
  mixes.push_back({"100 users, two on each address, each opening a document", true,
                   [](CTableModel& model) {
                     Readers(model, 100, 1,
                             [](int i) { return "10.5.0." + std::to_string(i / 2 + 1); });
                   }});
  mixes.push_back({"16 users with 20 windows each", true, [](CTableModel& model) {
                     Readers(model, 16, 20, ReaderAddress);
                   }});
  mixes.push_back({"one user with 300 windows", false, [](CTableModel& model) {
                     Readers(model, 1, 300, ReaderAddress);
                   }});
  mixes.push_back({"one user opening 300 windows, each taking its document after the next opened",
                   false, [](CTableModel& model) {
                     WindowsInTurns(model, Readers(model, 1, 0, ReaderAddress), 300);
                   }});
  mixes.push_back(
      {"16 users, two on each of 8 addresses, opening 160 windows each in turns, beyond the table",
       true,
       [](CTableModel& model) {
         WindowsInTurns(
             model,
             Readers(model, 16, 0, [](int i) { return "10.6.0." + std::to_string(i / 2 + 1); }),
             160);
       },
       true});
  return mixes;
}

// Each mix on the table as the server has it: every reader and office
// user keeps every page and window, and every window opens (unless the mix
// overfills even that table). Then each on smaller tables that the mixes
// overfill: whatever goes or is refused is of an address that held the
// most at that moment, and a window waiting for its document is not
// what its address gives up while it holds a session idle longer.
TEST_F(SessionTableTest, EveryMixKeepsTheGuardedUsersPagesAndWindows) {
  for (const TMix& mix : Mixes()) {
    SCOPED_TRACE(mix.what);
    SetPassword(mix.password);
    for (const size_t table : {TIWServerController::kDefaultMaxSessions, size_t{256}, size_t{64}}) {
      SCOPED_TRACE("a table of " + std::to_string(table));
      quillary::testing::CTempFolder cache{"qwebmix"};
      CTableModel model(quillary::testing::ZPath(cache.Posix()) + "\\", table, mix.password);
      mix.run(model);
      EXPECT_EQ(model.Faults(), std::vector<std::string>());
      EXPECT_LE(model.Controller().SessionCount(), table);
      if (table == TIWServerController::kDefaultMaxSessions && !mix.overfills) {
        EXPECT_EQ(model.GuardedLost(), 0u);
      }
    }
  }
}

// The limit of the rule: a user with a main page and twelve windows keeps
// them all while clients fill the table from up to (table - the user's
// sessions) / the user's sessions addresses, each address with as many
// clicked pages as the user has sessions and the last with more; from one
// address more on, every address can hold as many as the user's, which
// then holds the most with them and gives up places (its own reopenings
// too).
TEST_F(SessionTableTest, AUsersSessionsStayUpToTheTableLessThemOverTheirCount) {
  constexpr int kUserSessions = 13;
  struct TCase {
    size_t table;
    int addresses;
    bool kept;
  } cases[] = {{TIWServerController::kDefaultMaxSessions, 156, true},
               {TIWServerController::kDefaultMaxSessions, 157, false},
               {256, 18, true},
               {256, 19, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.addresses) + " addresses beside the user, a table of " +
                 std::to_string(c.table));
    // The figures are those of the rule.
    const int most = static_cast<int>((c.table - kUserSessions) / kUserSessions);
    ASSERT_EQ(c.addresses, c.kept ? most : most + 1);
    quillary::testing::CTempFolder cache{"qweblimit"};
    CTableModel model(quillary::testing::ZPath(cache.Posix()) + "\\", c.table, false);
    const auto user = Readers(model, 1, kUserSessions - 1, ReaderAddress);
    ASSERT_EQ(user.size(), 1u);
    auto clickedPage = [&](int address) {
      const std::string from =
          "10.7." + std::to_string(address / 200) + "." + std::to_string(address % 200 + 1);
      model.Act(model.Page(from, false), TSessionUse::Act);
    };
    for (int a = 0; a < c.addresses; ++a) {
      for (int p = 0; p < kUserSessions; ++p) clickedPage(a);
    }
    for (int p = 0; p < 100; ++p) clickedPage(c.addresses - 1);
    // The user opens three documents more.
    for (int w = 0; w < 3; ++w) model.Window(user.front(), true);
    EXPECT_EQ(model.Faults(), std::vector<std::string>());
    if (c.kept) {
      EXPECT_EQ(model.GuardedLost(), 0u);
    } else {
      EXPECT_GT(model.GuardedLost(), 0u);
    }
  }
}

// A seeded random mix: readers with a few addresses between them, whose
// windows take their documents a few steps after their pages, and clients
// from 1 to 16 addresses that open pages, post keep-alives, click and open
// windows in any order, on tables the mix overfills again and again.
// Whatever a reader loses, its address held the most, and a window waiting
// for its document went only as its address's session idle longest.
TEST_F(SessionTableTest, RandomMixesLeaveReadersWhoHoldFewerAlone) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const bool password = seed % 2 == 0;
    SetPassword(password);
    const size_t table = seed % 3 == 0 ? 256 : 64;
    quillary::testing::CTempFolder cache{"qwebrandom"};
    CTableModel model(quillary::testing::ZPath(cache.Posix()) + "\\", table, password);
    const int clientAddresses = std::vector<int>{1, 4, 16}[seed % 3];
    std::vector<TSession> readers, clients;
    std::deque<TSession> waiting;  // readers' windows whose documents are still to come
    for (int step = 0; step < 4000; ++step) {
      if (!waiting.empty() && random() % 3 == 0) {
        model.TakeDocument(waiting.front());
        waiting.pop_front();
      }
      const unsigned pick = random() % 100;
      if (pick < 4 || readers.empty()) {
        // A reader comes, on one of four addresses.
        TSession page = model.Page("10.1.0." + std::to_string(random() % 4 + 1), true);
        if (!page->Ended) readers.push_back(page);
      } else if (pick < 20) {
        // A reader opens a document from its page (which comes a few steps
        // later), or clicks on it.
        const TSession& page = readers[random() % readers.size()];
        if (page->Ended) continue;
        if (random() % 2) {
          if (TSession window = model.OpenWindow(page, true)) waiting.push_back(window);
        } else {
          model.Act(page, TSessionUse::Act);
        }
      } else if (pick < 70) {
        TSession page =
            model.Page("10.66.0." + std::to_string(random() % clientAddresses + 1), false);
        if (!page->Ended) clients.push_back(page);
      } else if (!clients.empty()) {
        // A client's keep-alive, click or window on one of its pages.
        const TSession& page = clients[random() % clients.size()];
        if (page->Ended) continue;
        const unsigned what = random() % 3;
        if (what == 0) model.Act(page, TSessionUse::KeepAlive);
        if (what == 1) model.Act(page, TSessionUse::Act);
        if (what == 2) model.Window(page, false);
      }
    }
    EXPECT_EQ(model.Faults(), std::vector<std::string>());
    EXPECT_LE(model.Controller().SessionCount(), table);
  }
}

}  // namespace
