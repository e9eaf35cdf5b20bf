// The server controller's live list and the reading of URL parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/sys/sysapi.h"
#include "tests/support/temp_folder.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"

namespace {

TSessionParams Read(const std::map<std::string, std::string>& query) {
  return ReadSessionParams([&](const char* name, std::string& value) {
    auto it = query.find(name);
    if (it == query.end()) return false;
    value = it->second;
    return true;
  });
}

TEST(SessionParams, ReadingStopsAtTheFirstMissingOrMalformedValue) {
  struct Case {
    std::map<std::string, std::string> query;
    long long sid;
    long did, iid, we;
  } cases[] = {
      {{{"sid", "5"}, {"did", "6"}, {"iid", "7"}, {"we", "1"}}, 5, 6, 7, 1},
      {{{"did", "6"}, {"iid", "7"}}, -1, -1, -1, -1},
      {{{"sid", "abc"}, {"did", "6"}, {"iid", "7"}}, -1, -1, -1, -1},
      {{{"sid", "5"}, {"did", "6"}}, 5, 6, -1, -1},
      {{{"sid", "5"}, {"did", "6x"}, {"iid", "7"}}, 5, -1, -1, -1},
      {{{"sid", "5"}, {"did", "99999999999"}, {"iid", "7"}}, 5, -1, -1, -1},
      {{{"sid", "4611686018427387903"}, {"did", "-3"}}, 4611686018427387903LL, -3, -1, -1},
  };
  for (const auto& c : cases) {
    const TSessionParams p = Read(c.query);
    EXPECT_EQ(p.Sid, c.sid);
    EXPECT_EQ(p.Did, c.did);
    EXPECT_EQ(p.Iid, c.iid);
    EXPECT_EQ(p.We, c.we);
  }
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    TWebSettings::Instance().Set(WebSettingsValues{});
  }
  quillary::testing::CTempFolder m_cache{"qwebctl"};
  TIWServerController m_controller{quillary::testing::ZPath(m_cache.Posix()) + "\\"};
};

// The key of a password page opens a login only for the address it was
// made for, whole and unaltered, by the server that made it, within the
// session time.
TEST_F(ControllerTest, ALoginKeyIsReadOnlyAsMadeForItsAddressAndInTime) {
  const std::string key = m_controller.LoginKey("10.0.0.1");
  ASSERT_EQ(key.size(), TIWServerController::kLoginKeyLength);
  std::string flipped = key;
  flipped[30] = flipped[30] == '0' ? '1' : '0';
  std::string earlier = key;  // the time it was made, altered
  earlier[7] = earlier[7] == '0' ? '1' : '0';
  TIWServerController other(quillary::testing::ZPath(m_cache.Posix("other")) + "\\");
  struct Case {
    const char* what;
    const TIWServerController& reader;
    std::string key, address;
    bool read;
  } cases[] = {
      {"as made", m_controller, key, "10.0.0.1", true},
      {"another address", m_controller, key, "10.0.0.2", false},
      {"a tag altered", m_controller, flipped, "10.0.0.1", false},
      {"its time altered", m_controller, earlier, "10.0.0.1", false},
      {"cut short", m_controller, key.substr(0, key.size() - 2), "10.0.0.1", false},
      {"upper case", m_controller,
       [&] {
         std::string k = key;
         for (char& c : k) c = static_cast<char>(toupper(c));
         return k;
       }(),
       "10.0.0.1", false},
      {"another server's", other, key, "10.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD made = 0;
    std::string id;
    EXPECT_EQ(c.reader.ReadLoginKey(c.key, c.address, made, id), c.read);
    if (c.read) {
      EXPECT_EQ(id, key.substr(8, 16));
    }
  }
  EXPECT_NE(m_controller.LoginKey("10.0.0.1"), key);
  // Out of time.
  TIWServerController brief(quillary::testing::ZPath(m_cache.Posix("brief")) + "\\", 50);
  const std::string old = brief.LoginKey("10.0.0.1");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  DWORD made = 0;
  std::string id;
  EXPECT_FALSE(brief.ReadLoginKey(old, "10.0.0.1", made, id));
  EXPECT_EQ(m_controller.SessionCount(), 0u);
}

// A login key opens one entry: taken once, it is refused from then on,
// also once there were too many to remember each (the older half is
// forgotten and refused as a whole); a key made afterwards is taken.
TEST_F(ControllerTest, ALoginKeyIsTakenOnce) {
  DWORD made = 0;
  std::string id;
  const std::string key = m_controller.LoginKey("10.0.0.1");
  EXPECT_TRUE(m_controller.TakeLoginKey(key, "10.0.0.1", made, id));
  EXPECT_FALSE(m_controller.TakeLoginKey(key, "10.0.0.1", made, id));
  EXPECT_TRUE(m_controller.ReadLoginKey(key, "10.0.0.1", made, id));  // still as made
  EXPECT_FALSE(m_controller.TakeLoginKey(m_controller.LoginKey("10.0.0.1"), "10.0.0.2", made, id));
}

// The used keys are kept by address: past the bound of an address, of its
// network or of all, the keys used longest ago of the address that holds
// most are forgotten and that address's keys made up to them are refused;
// the keys of other addresses, and the later keys of that one, stay good.
TEST(UsedLoginKeys, WhatOneAddressUsesVoidsNoOtherAddresssKeys) {
  // Kept: 1024 in all, 16 by an address, 64 by a network.
  CUsedLoginKeys keys(600000, 1024);
  const DWORD now = 100000;
  unsigned long long id = 1;
  // An address burns 40 keys made one tick after another.
  for (DWORD made = 50000; made < 50040; ++made) {
    EXPECT_TRUE(keys.Take("10.0.0.1", id++, made, now));
  }
  EXPECT_LE(keys.CountOf("10.0.0.1"), 16u);
  const struct {
    const char* what;
    std::string address;
    DWORD made;
    bool taken;
  } cases[] = {
      {"the burner's key made before those it had to forget", "10.0.0.1", 49000, false},
      {"a key the burner had to forget", "10.0.0.1", 50001, false},
      {"the burner's key made after them", "10.0.0.1", 50100, true},
      {"another address's key made before them all", "10.0.0.2", 40000, true},
      {"a key of the burner's network made before them", "10.0.0.3", 40000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys.Take(c.address, id++, c.made, now), c.taken);
  }
  // Many addresses of one network, a key each: the network is thinned, the
  // user's older page of the network (no key used yet) stays good, and so
  // does the next key of each thinned address.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(keys.Take("10.1.0." + std::to_string(i), id++, 60000 + i, now));
  }
  EXPECT_TRUE(keys.Take("10.1.0.200", id++, 55000, now));
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(keys.Take("10.1.0." + std::to_string(i), id++, 70000, now)) << i;
  }
  // Many networks: all of them are thinned within the bound of all, the
  // user's page on a network of its own stays good.
  for (int i = 0; i < 2000; ++i) {
    keys.Take("10.2." + std::to_string(i / 20) + "." + std::to_string(i % 20), id++, 80000, now);
  }
  EXPECT_LE(keys.Count(), 1024u);
  EXPECT_TRUE(keys.Take("192.0.2.1", id++, 45000, now));
  // A key taken twice is refused.
  EXPECT_TRUE(keys.Take("192.0.2.1", 7, 90000, now));
  EXPECT_FALSE(keys.Take("192.0.2.1", 7, 90000, now));
}

// Password pages are given to an address a few at once, then one for each
// interval: those asked meanwhile wait their turn, in order, while another
// address gets its own at once; an address whose pages are all due again
// is forgotten first when too many are kept. Ticks may wrap around.
TEST(KeyPace, AFewPagesAtOnceThenOneForEachInterval) {
  for (const DWORD start : {DWORD{1000}, DWORD{0xFFFFFF00}}) {
    CKeyPace pace(100, 3, 2);
    std::vector<DWORD> waits;
    for (int i = 0; i < 5; ++i) waits.push_back(pace.Take("10.0.0.1", start));
    EXPECT_EQ(waits, (std::vector<DWORD>{0, 0, 0, 100, 200}));
    EXPECT_EQ(pace.Take("10.0.0.2", start), 0u);
    // Half a second later the five are all due: three more at once.
    EXPECT_EQ(pace.Take("10.0.0.1", start + 500), 0u);
    EXPECT_EQ(pace.Take("10.0.0.1", start + 500), 0u);
    EXPECT_EQ(pace.Take("10.0.0.1", start + 500), 0u);
    EXPECT_EQ(pace.Take("10.0.0.1", start + 500), 100u);
    // A third address: the second's page is due, so it is forgotten.
    EXPECT_EQ(pace.Take("10.0.0.3", start + 500), 0u);
    EXPECT_EQ(pace.Addresses(), 2u);
    EXPECT_EQ(pace.Take("10.0.0.1", start + 500), 200u);
  }
}

// A page that would wait is asked whether it can; one that cannot (its
// answer is refused at once) takes no turn: the next page waits only for
// those given and queued before it. A page given at once is not asked.
TEST(KeyPace, APageThatCannotWaitTakesNoTurn) {
  CKeyPace pace(100, 3, 2);
  int asked = 0;
  const auto yes = [&] {
    ++asked;
    return true;
  };
  const auto no = [&] {
    ++asked;
    return false;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pace.Take("10.0.0.1", 1000, yes), 0u);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(pace.Take("10.0.0.1", 1000, yes), 100u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(pace.Take("10.0.0.1", 1000, no), CKeyPace::kRefused);
  EXPECT_EQ(asked, 51);
  EXPECT_EQ(pace.Take("10.0.0.1", 1000, yes), 200u);
  EXPECT_EQ(pace.Take("10.0.0.1", 1350), 0u);
}

// A session's folder goes with the session, and at the end every folder
// goes with the cache folder, also that of a session a request still
// holds; a link planted in a folder goes itself, never what it points to.
TEST_F(ControllerTest, SessionFoldersGoWithTheirSessionOrTheCacheAndLinksAreNotFollowed) {
  namespace fs = std::filesystem;
  quillary::testing::CTempFolder outside("qwebout");
  quillary::testing::WriteBytes(outside.Posix("keep.txt"), {1});
  auto controller =
      std::make_unique<TIWServerController>(quillary::testing::ZPath(m_cache.Posix("c")) + "\\");
  auto fill = [&](const std::shared_ptr<TWebSession>& session) -> std::string {
    EXPECT_TRUE(session->WriteInFolder([] { return true; }));
    const std::string folder = m_cache.Posix("c/" + session->CacheId);
    fs::create_directories(folder + "/sub");
    for (int i = 0; i < 20; ++i) {
      quillary::testing::WriteBytes(folder + "/" + std::to_string(i) + ".jpg", {2});
    }
    quillary::testing::WriteBytes(folder + "/sub/x.jpg", {3});
    fs::create_directory_symlink(outside.Posix(), folder + "/link");
    return folder;
  };
  auto ended = controller->NewSession({}, "127.0.0.1");
  const std::string endedFolder = fill(ended);
  auto held = controller->NewSession({}, "127.0.0.1");
  const std::string heldFolder = fill(held);
  controller->CloseSession(ended);
  EXPECT_TRUE(fs::exists(endedFolder));  // its request still runs
  ended.reset();
  EXPECT_FALSE(fs::exists(endedFolder));
  EXPECT_TRUE(fs::exists(heldFolder));

  controller->Close();
  EXPECT_FALSE(fs::exists(m_cache.Posix("c")));
  // A request that runs late writes nothing, and makes no folder again.
  bool written = false;
  EXPECT_FALSE(held->WriteInFolder([&] { return written = true; }));
  EXPECT_FALSE(written);
  held.reset();
  controller.reset();
  EXPECT_FALSE(fs::exists(m_cache.Posix("c")));
  EXPECT_TRUE(fs::exists(outside.Posix("keep.txt")));
}

TEST_F(ControllerTest, LiveListTracksTopSessionsOnly) {
  auto a = m_controller.NewSession({}, "127.0.0.1");
  auto b = m_controller.NewSession({}, "127.0.0.1");
  ASSERT_EQ(m_controller.LiveList().size(), 2u);
  EXPECT_NE(a->Sid, b->Sid);
  EXPECT_GT(a->Sid, 0);
  EXPECT_EQ(a->Key.size(), 32u);
  EXPECT_NE(a->Key, b->Key);

  TSessionParams doc;
  doc.Sid = a->Sid;
  doc.Did = 1;
  doc.Iid = 2;
  auto window = m_controller.NewSession(doc, "127.0.0.1");
  EXPECT_EQ(window->Page, TPageKind::Sub);
  EXPECT_EQ(window->Sid, -1);
  EXPECT_EQ(m_controller.LiveList().size(), 2u);
  m_controller.CloseSession(window);
  EXPECT_EQ(m_controller.LiveList().size(), 2u);
  m_controller.CloseSession(a);
  ASSERT_EQ(m_controller.LiveList().size(), 1u);
  EXPECT_EQ(m_controller.LiveList()[0], b->Sid);
  // A closed session's key and its sid are no longer honoured.
  EXPECT_EQ(m_controller.FindSession(a->Key, "127.0.0.1"), nullptr);
  auto late = m_controller.NewSession(doc, "127.0.0.1");
  EXPECT_NE(late->Page, TPageKind::Sub);
}

TEST_F(ControllerTest, SessionsAnswerOnlyTheirOwnAddressAndPassedPassword) {
  auto top = m_controller.NewSession({}, "127.0.0.1");
  EXPECT_EQ(m_controller.FindSession(top->Key, "127.0.0.2"), nullptr);
  EXPECT_EQ(m_controller.FindSession(top->Key, "127.0.0.1"), top);
  TSessionParams doc;
  doc.Sid = top->Sid;
  doc.Did = 1;
  EXPECT_NE(m_controller.NewSession(doc, "127.0.0.2")->Page, TPageKind::Sub);
  EXPECT_EQ(m_controller.NewSession(doc, "127.0.0.1")->Page, TPageKind::Sub);

  WebSettingsValues values;
  values.PasswordHash = HashWebPassword("pw");
  TWebSettings::Instance().Set(values);
  auto locked = m_controller.NewSession({}, "127.0.0.1");
  EXPECT_EQ(locked->Page, TPageKind::Password);
  doc.Sid = locked->Sid;
  EXPECT_NE(m_controller.NewSession(doc, "127.0.0.1")->Page, TPageKind::Sub);
  locked->Authenticated = true;
  EXPECT_EQ(m_controller.NewSession(doc, "127.0.0.1")->Page, TPageKind::Sub);
}

// Guessers from many addresses make sessions and present passwords as fast
// as the bound lets them: a session whose password is being checked stays,
// and sessions that never presented one go before those that did.
TEST_F(ControllerTest, ALoginInProgressKeepsItsSessionUnderAFloodOfGuessers) {
  WebSettingsValues values;
  values.PasswordHash = HashWebPassword("pw");
  TWebSettings::Instance().Set(values);
  quillary::testing::CTempFolder cache{"qwebflood"};
  TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 60 * 1000, 4);
  // The user's entry waits at the gate; older guessers' entries were
  // checked and failed.
  auto user = controller.NewSession({}, "10.0.0.1");
  user->Used = true;
  user->Presented = true;
  ++user->ChecksPending;
  std::vector<std::shared_ptr<TWebSession>> failed;
  for (int i = 0; i < 2; ++i) {
    failed.push_back(controller.NewSession({}, "10.0.1." + std::to_string(i)));
    failed.back()->Used = true;
    failed.back()->Presented = true;
  }
  // A hundred guessers: each makes a session and presents a password.
  for (int i = 0; i < 100; ++i) {
    auto guesser = controller.NewSession({}, "10.0.2." + std::to_string(i));
    EXPECT_LE(controller.SessionCount(), 4u + 1);  // the bound, and the session being checked
    if (i % 2 == 0) {
      guesser->Used = true;
      guesser->Presented = true;
    }
  }
  EXPECT_EQ(controller.FindSession(user->Key, "10.0.0.1"), user);
  --user->ChecksPending;
}

// Sessions that presented a password go only after those that never did,
// whichever waited longest.
TEST_F(ControllerTest, SessionsThatNeverPresentedAPasswordGoFirst) {
  WebSettingsValues values;
  values.PasswordHash = HashWebPassword("pw");
  TWebSettings::Instance().Set(values);
  quillary::testing::CTempFolder cache{"qwebrank"};
  TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 60 * 1000, 3);
  auto presented = controller.NewSession({}, "10.0.0.1");
  presented->Presented = true;
  // A session that did something on the password page but presented no
  // password.
  auto waiting = controller.NewSession({}, "10.0.0.2");
  waiting->Used = true;
  waiting->LastUse -= 1000;  // idle longer than the newcomers below
  for (int i = 0; i < 20; ++i) controller.NewSession({}, "10.0.1." + std::to_string(i));
  EXPECT_EQ(controller.FindSession(presented->Key, "10.0.0.1"), presented);
  EXPECT_EQ(controller.FindSession(waiting->Key, "10.0.0.2"), waiting);
  controller.NewSession({}, "10.0.2.1")->Used = true;
  controller.NewSession({}, "10.0.2.2")->Used = true;
  EXPECT_EQ(controller.FindSession(presented->Key, "10.0.0.1"), presented);
  EXPECT_EQ(controller.FindSession(waiting->Key, "10.0.0.2"), nullptr);
}

// Once their addresses failed, or while an entry of theirs waits at the
// gate, the guessers' next sessions go before a session that just opened
// from another address: the user's password page stays long enough for the
// password to be sent.
TEST_F(ControllerTest, GuessersNextSessionsGoBeforeANewUsersSession) {
  WebSettingsValues values;
  values.PasswordHash = HashWebPassword("pw");
  TWebSettings::Instance().Set(values);
  quillary::testing::CTempFolder cache{"qwebfail"};
  TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 60 * 1000, 4);
  auto user = controller.NewSession({}, "10.0.0.1");
  for (int i = 0; i < 100; ++i) {
    auto guesser = controller.NewSession({}, "10.0.2." + std::to_string(i % 50), true);
    if (i % 3 == 0) guesser->Presented = true;
  }
  EXPECT_EQ(controller.FindSession(user->Key, "10.0.0.1"), user);

  // Guessers whose first entries wait at the gate, unchecked yet.
  TIWServerController crowded(quillary::testing::ZPath(cache.Posix()) + "\\crowded\\", 60 * 1000,
                              8);
  std::vector<std::shared_ptr<TWebSession>> entries;
  for (int i = 0; i < 6; ++i) {
    entries.push_back(crowded.NewSession({}, "10.0.3." + std::to_string(i)));
    entries.back()->Presented = true;
    ++entries.back()->ChecksPending;
  }
  auto second = crowded.NewSession({}, "10.0.0.2");
  for (int i = 0; i < 60; ++i) crowded.NewSession({}, "10.0.3." + std::to_string(i % 6));
  EXPECT_EQ(crowded.FindSession(second->Key, "10.0.0.2"), second);
  for (auto& entry : entries) --entry->ChecksPending;
}

// A session whose first page is being made is not pushed out: a window
// gives way rather than push out another window still on its way to its
// page, and pushes it out once its page was sent.
TEST_F(ControllerTest, ASessionWhoseFirstPageIsBeingMadeIsNotPushedOut) {
  quillary::testing::CTempFolder cache{"qwebopening"};
  TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 60 * 1000, 3);
  auto main = controller.NewSession({}, "10.0.0.1");
  auto other = controller.NewSession({}, "10.0.0.2");
  other->Used = true;
  TSessionParams doc;
  doc.Sid = main->Sid;
  doc.Did = 1;
  auto first = controller.NewSession(doc, "10.0.0.1", false, true);
  ASSERT_EQ(first->Page, TPageKind::Sub);
  ASSERT_FALSE(first->Ended);
  auto refused = controller.NewSession(doc, "10.0.0.1");
  EXPECT_TRUE(refused->Ended);
  EXPECT_FALSE(first->Ended);
  controller.Opened(*first);
  auto second = controller.NewSession(doc, "10.0.0.1");
  EXPECT_FALSE(second->Ended);
  EXPECT_TRUE(first->Ended);
  EXPECT_FALSE(other->Ended);
}

// One client that reloads the start page (without a password) or logs in
// again and again, as fast as it likes, whether it sends each page's
// keep-alive or even a click on it: once the table is full its address
// holds the most, so its new main pages take the places of its own, never
// another user's main page or window, and the users' new windows take its
// places.
TEST_F(ControllerTest, OneClientsNewMainPagesTakeOnlyItsOwnPlaces) {
  for (const bool password : {false, true}) {
    for (const TSessionUse each : {TSessionUse::KeepAlive, TSessionUse::Act}) {
      SCOPED_TRACE(std::string(password ? "logins" : "reloads of the start page") +
                   (each == TSessionUse::Act ? ", a click on each" : ", a keep-alive on each"));
      WebSettingsValues values;
      if (password) values.PasswordHash = HashWebPassword("pw");
      TWebSettings::Instance().Set(values);
      quillary::testing::CTempFolder cache{"qwebreload"};
      TIWServerController controller(quillary::testing::ZPath(cache.Posix()) + "\\", 60 * 1000, 16);
      auto newMain = [&](const std::string& address) {
        return password ? controller.NewLoggedInSession(address)
                        : controller.NewSession({}, address);
      };
      auto window = [&](const std::shared_ptr<TWebSession>& top) {
        TSessionParams doc;
        doc.Sid = top->Sid;
        doc.Did = 1;
        return controller.NewSession(doc, top->ClientAddress);
      };
      auto live = [&](const std::shared_ptr<TWebSession>& session) {
        return controller.FindSessionByCache(session->CacheId, session->ClientAddress) == session;
      };
      // A user who opened a document, its window having taken it; a user
      // who just came and has done nothing yet.
      auto inUse = newMain("10.0.0.1");
      auto taken = window(inUse);
      ASSERT_EQ(taken->Page, TPageKind::Sub);
      taken->Used = true;
      auto fresh = newMain("10.0.0.2");
      for (const auto& user : {inUse, taken, fresh}) user->LastUse -= 5000;
      fresh->Started = fresh->LastUse;
      std::vector<std::shared_ptr<TWebSession>> flood;
      for (int i = 0; i < 300; ++i) {
        flood.push_back(newMain("10.0.9.9"));
        controller.FindSession(flood.back()->Key, "10.0.9.9", each);
      }
      EXPECT_TRUE(inUse->Used);  // a document was opened from it
      EXPECT_EQ(flood.back()->Used, each == TSessionUse::Act);
      for (const auto& user : {inUse, taken, fresh}) EXPECT_TRUE(live(user));
      // It holds what the users left free, its latest page among them.
      EXPECT_EQ(std::count_if(flood.begin(), flood.end(), live), 13);
      EXPECT_TRUE(live(flood.back()));
      std::vector<std::shared_ptr<TWebSession>> windows;
      for (int i = 0; i < 3; ++i) windows.push_back(window(i % 2 ? fresh : inUse));
      for (const auto& w : windows) {
        EXPECT_EQ(w->Page, TPageKind::Sub);
        EXPECT_FALSE(w->Ended);
      }
      EXPECT_EQ(controller.SessionCount(), 16u);
      for (const auto& user : {inUse, taken, fresh}) EXPECT_TRUE(live(user));
      EXPECT_EQ(std::count_if(flood.begin(), flood.end(), live), 10);
    }
  }
}

}  // namespace
