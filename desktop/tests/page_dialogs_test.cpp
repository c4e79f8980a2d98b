/*
 * Tests list_folder, which lists a typed folder, or the folder of a typed file, leaving out hidden
 * and non-matching entries; the helpers shown_name, place_text and place_bytes, which turn a raw
 * file name into display text and into a percent-escaped place that converts back to the same
 * bytes; and the PageDialogs and ScriptedDialogs services. A dialog is shown through a service
 * with a channel sender while its task waits on the receiver. PageDialogs keeps dialogs waiting
 * oldest first until an answer, cancel_all, a takeover or the service's end; ScriptedDialogs
 * answers from a queue the tests fill.
 */
#include "desktop/page_dialogs.hpp"
#include "desktop/folder_listing.hpp"
#include "desktop/scripted_dialogs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder with sub-folders, files of several extensions, a FIFO, a
// working and a broken symbolic link, and a name that is not valid UTF-8.
class FolderListingTest : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "listing-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder, so each test has its own.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "b-folder");
    fs::create_directories(root / "A-folder");
    fs::create_directories(root / ".hidden-folder");
    for (const char* name :
         {"shop.sqlite", "Upper.DB", "notes.txt", ".hidden.db", "b.db", "x.db.bak"}) {
      std::ofstream(root / name) << "x";
    }
    // pipe.db matches the db extension yet is no regular file, so a listing must leave it out.
    ASSERT_EQ(mkfifo((root / "pipe.db").c_str(), 0600), 0);
    fs::create_directory_symlink(root / "A-folder", root / "link-to-folder");
    fs::create_symlink(root / "gone.db", root / "broken.db");
    std::ofstream(root / std::string("bad-\xff.db")) << "x";
  }
  void TearDown() override { fs::remove_all(root); }

  std::string in(const std::string& name) const { return (root / name).string(); }
};

TEST_F(FolderListingTest, ListsFoldersAndMatchingRegularFilesByName) {
  const std::vector<std::string> databases{"db", "sqlite"};
  // "/nowhere" is the home folder, used only when the typed path starts with ~.
  auto listing = list_folder(root.string(), databases, "/nowhere");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->folder, fs::canonical(root).string());
  EXPECT_EQ(listing->parent, fs::canonical(root).parent_path().string());
  // Hidden names, the FIFO and a broken link are left out; a name that is not UTF-8 is
  // kept as its bytes; a link to a folder is a folder; the extension's letter case does
  // not matter.
  EXPECT_EQ(listing->folders, (std::vector<std::string>{"A-folder", "b-folder", "link-to-folder"}));
  // Files sort without regard to letter case, so Upper.DB comes after shop.sqlite although U
  // precedes s in byte order; x.db.bak is left out because its last extension is bak.
  EXPECT_EQ(listing->files,
            (std::vector<std::string>{"b.db", "bad-\xff.db", "shop.sqlite", "Upper.DB"}));
  EXPECT_EQ(listing->chosen, std::nullopt);

  // An empty extension list takes every regular file whose name is not hidden.
  auto everything = list_folder(root.string(), {}, "/nowhere");
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->files, (std::vector<std::string>{"b.db", "bad-\xff.db", "notes.txt",
                                                         "shop.sqlite", "Upper.DB", "x.db.bak"}));
}

TEST_F(FolderListingTest, ANameThatWouldHideWhatItIsShowsItsEscapesAndKeepsItsBytes) {
  const std::string turned =
      "report-\u202E"
      "bd.txt";  // reads as "report-txt.db"
  std::ofstream(root / turned) << "x";
  auto listing = list_folder(root.string(), std::vector<std::string>{"txt", "db"}, "/nowhere");
  ASSERT_TRUE(listing) << listing.error();
  struct Case {
    std::string bytes;
    std::string shown;
    std::string place;
  };
  const Case cases[] = {
      {turned, "report-\\u{202E}bd.txt", "report-%E2%80%AEbd.txt"},
      {"bad-\xff.db", "bad-\\xFF.db", "bad-%FF.db"},
      {"tab\there\x7f.db", "tab\\u{0009}here\\u{007F}.db", "tab%09here%7F.db"},
      {"caf\xc3\xa9 & 100%.db", "caf\xc3\xa9 & 100%.db", "caf%C3%A9%20%26%20100%25.db"},
      {"cut-\xe2\x80.db", "cut-\\xE2\\x80.db", "cut-%E2%80.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_name(c.bytes), c.shown) << c.shown;
    EXPECT_EQ(place_text(c.bytes), c.place) << c.shown;
    EXPECT_EQ(place_bytes(c.place), c.bytes) << c.shown;
  }
  EXPECT_NE(std::find(listing->files.begin(), listing->files.end(), turned), listing->files.end());
  // Every name listed comes back, from its place, as the exact bytes of a file there.
  for (const auto& name : listing->files) {
    // Each name is joined to the canonical folder, escaped and unescaped again, as a page's answer
    // would be, and must reach a regular file.
    auto bytes = place_bytes(place_text(listing->folder + "/" + name));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(fs::is_regular_file(fs::path(*bytes))) << shown_name(name);
  }
  // Text the page typed is taken as it is; only a "%" has to be a whole escape.
  EXPECT_EQ(place_bytes("/tmp/caf\xc3\xa9.db"), "/tmp/caf\xc3\xa9.db");
  // A % not followed by two hex digits is refused rather than taken as a literal character.
  EXPECT_FALSE(place_bytes("/tmp/50%.db"));
  EXPECT_FALSE(place_bytes("/tmp/%zz.db"));
}

TEST_F(FolderListingTest, AStopEndsTheListingWithASentence) {
  std::stop_source stop;
  stop.request_stop();
  // A stop requested before the call ends it with the same sentence the loopback server gives the
  // older of two listings.
  auto listing = list_folder(root.string(), {}, "/nowhere", stop.get_token());
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(),
            "A newer listing took the place of this one. List the folder again to see it.");
}

TEST_F(FolderListingTest, AnswersEveryKindOfTypedPath) {
  const std::string home = root.string();
  struct Case {
    std::string typed;
    std::string folder;  // empty: refused
    std::optional<std::string> chosen;
    std::string error;
  };
  const std::string real = fs::canonical(root).string();
  // A typed file lists its folder and sets chosen to its name even when its extension is outside
  // the filter; failures carry the system's message with its errno number.
  const Case cases[] = {
      {"~", real, std::nullopt, ""},
      {"~/b-folder", real + "/b-folder", std::nullopt, ""},
      {in("shop.sqlite"), real, "shop.sqlite", ""},
      {in("notes.txt"), real, "notes.txt", ""},
      {in("A-folder") + "/", real + "/A-folder", std::nullopt, ""},
      {"/", "/", std::nullopt, ""},
      {"relative/path", "", std::nullopt, "Type a full path, beginning with /."},
      {"", "", std::nullopt, "Type a full path, beginning with /."},
      {in("pipe.db"), "", std::nullopt, in("pipe.db") + " is neither a folder nor a file."},
      {in("missing"), "", std::nullopt, in("missing") + ": No such file or directory (os error 2)"},
      {in("broken.db"), "", std::nullopt,
       in("broken.db") + ": No such file or directory (os error 2)"},
      {in("shop.sqlite") + "/inside", "", std::nullopt,
       in("shop.sqlite") + "/inside: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto listing = list_folder(c.typed, std::vector<std::string>{"db"}, home);
    if (c.folder.empty()) {
      ASSERT_FALSE(listing) << c.typed;
      EXPECT_EQ(listing.error(), c.error) << c.typed;
      continue;
    }
    ASSERT_TRUE(listing) << c.typed << ": " << listing.error();
    EXPECT_EQ(listing->folder, c.folder) << c.typed;
    EXPECT_EQ(listing->chosen, c.chosen) << c.typed;
    // Only "/" has no parent.
    EXPECT_EQ(listing->parent.has_value(), c.folder != "/") << c.typed;
  }
}

// What a task receives when the dialog answered (a path, or nothing for a cancel).
std::optional<DialogChoice> answered(DialogChoice choice) {
  // An empty outer optional means the channel closed unanswered; when answered it holds a
  // DialogChoice, itself empty for a cancel.
  return std::optional<DialogChoice>(std::move(choice));
}

// Asks through the service as a command's task would, on a thread of its own.
struct Asked {
  std::optional<DialogChoice> answer;
  // The thread captures this, so an Asked must stay where it was built until wait joins the
  // thread.
  std::thread thread;
  Asked(const ShowDialog& show, DialogRequest request) {
    auto [sender, receiver] = dialog_channel();
    show(std::move(request), std::move(sender));
    // The wait runs on its own thread so the test thread stays free to answer.
    thread = std::thread(
        [this, receiver = std::move(receiver)]() mutable { answer = receiver.receive(); });
  }
  std::optional<DialogChoice> wait() {
    thread.join();
    return answer;
  }
};

TEST(PageDialogs, EachDialogWaitsForItsOwnAnswerOldestFirst) {
  PageDialogs dialogs;
  EXPECT_EQ(dialogs.pending(), std::nullopt);
  auto show = dialogs.service();
  Asked open(show, {DialogKind::Open, {{"Databases", {"db"}}}, std::nullopt, "/home/me"});
  Asked save(show, {DialogKind::Save, {}, "w.quil", {}});

  auto first = dialogs.pending();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->request.kind, DialogKind::Open);
  EXPECT_EQ(first->request.start_folder, "/home/me");
  const auto open_id = first->id;

  // An unknown id and a second answer to the same id are refused, and only the first answer
  // reaches the task.
  EXPECT_FALSE(dialogs.answer(open_id + 100, std::nullopt)) << "no such dialog";
  EXPECT_TRUE(dialogs.answer(open_id, fs::path("/home/me/a.db")));
  EXPECT_FALSE(dialogs.answer(open_id, fs::path("/home/me/b.db"))) << "answered once";
  EXPECT_EQ(open.wait(), answered(fs::path("/home/me/a.db")));

  auto second = dialogs.pending();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->request.default_name, "w.quil");
  EXPECT_NE(second->id, open_id);
  EXPECT_TRUE(dialogs.answer(second->id, std::nullopt));
  EXPECT_EQ(save.wait(), answered(std::nullopt)) << "cancelled is an answer";
  EXPECT_EQ(dialogs.pending(), std::nullopt);
}

TEST(PageDialogs, APageThatGoesCancelsEveryWaitingDialog) {
  PageDialogs dialogs;
  auto show = dialogs.service();
  Asked one(show, {});
  Asked two(show, {});
  // cancel_all answers every waiting dialog as cancelled and leaves none pending.
  dialogs.cancel_all();
  EXPECT_EQ(one.wait(), answered(std::nullopt));
  EXPECT_EQ(two.wait(), answered(std::nullopt));
  EXPECT_EQ(dialogs.pending(), std::nullopt);
}

DialogRequest of_session(std::uint64_t session) {
  DialogRequest request;
  request.session = session;
  return request;
}

// A page that took over leaves no dialog of the pages before it waiting, and none of
// theirs is asked for later: each answers as cancelled. Its own wait on.
TEST(PageDialogs, ATakeoverCancelsTheEarlierSessionsDialogsNowAndLater) {
  PageDialogs dialogs;
  auto show = dialogs.service();
  Asked earlier(show, of_session(1));
  Asked own(show, of_session(2));
  // take_over(2) cancels session 1's waiting dialog and any it shows later, while session 2's
  // keeps waiting.
  dialogs.take_over(2);
  EXPECT_EQ(earlier.wait(), answered(std::nullopt));
  Asked late(show, of_session(1));
  EXPECT_EQ(late.wait(), answered(std::nullopt)) << "asked after the takeover";
  const auto waiting = dialogs.pending();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->request.session, 2u);
  EXPECT_TRUE(dialogs.answer(waiting->id, fs::path("/home/me/a.db")));
  EXPECT_EQ(own.wait(), answered(fs::path("/home/me/a.db")));
}

// Scripted answers are the tests' for the newest page: a dialog of a page taken over
// answers as cancelled without taking one, and is not among those asked.
TEST(ScriptedDialogs, ADialogOfAPageTakenOverLeavesTheQueuedAnswerToTheNewerPage) {
  ScriptedDialogs dialogs;
  auto show = dialogs.service();
  dialogs.queue(fs::path("/home/me/a.db"));
  dialogs.take_over(2);
  // The session-1 dialog answers cancelled without taking the queued path, which the session-2
  // dialog then gets; only the session-2 request is recorded as asked.
  EXPECT_EQ(Asked(show, of_session(1)).wait(), answered(std::nullopt));
  EXPECT_EQ(Asked(show, of_session(2)).wait(), answered(fs::path("/home/me/a.db")));
  const auto asked = dialogs.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].session, 2u);
}

TEST(PageDialogs, DialogsLeftWaitingCloseTheirChannelsWhenTheServiceGoes) {
  std::optional<Asked> left;
  {
    PageDialogs dialogs;
    // The dialog is shown and then the service is destroyed before any answer.
    left.emplace(dialogs.service(), DialogRequest{});
  }
  // Destroying the service closes the channel, so receive gives an empty outer optional rather
  // than a cancel.
  EXPECT_EQ(left->wait(), std::nullopt) << "closed, not answered";
}

}  // namespace
}  // namespace desktop
