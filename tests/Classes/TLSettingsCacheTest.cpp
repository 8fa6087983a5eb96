// Cache folders, poster names, category look-ups, alerts and the refresh flag of TLSettings,
// against real files in the test run's sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Classes/TLSettings.h"
#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"
#include "Foundation/UserDefaults.h"
#include "ServiceHostOverride.h"
#include "UIKit/AlertView.h"
#include "support/LogCapture.h"
#include "support/RunLoopSpin.h"

namespace {

using ns::Value;

// Computed once on first call and reused, so every expected path below is built from the same
// Caches string that the getters are compared against.
const std::string& caches() {
  static const std::string path = ns::cachesDirectory();
  return path;
}

// True only for an existing folder: a missing path leaves the flag false, and a plain file sets
// nothing that passes, so both return false.
bool isDirectory(const std::string& path) {
  bool directory = false;
  return ns::FileManager::defaultManager()->fileExistsAtPath(path, &directory) && directory;
}

// Answers true for files and folders alike; tests that care which one it is use isDirectory.
bool exists(const std::string& path) { return ns::FileManager::defaultManager()->fileExistsAtPath(path); }

// Every test starts from empty cache folders, once what earlier tests left running (a poster
// written in the background) has finished: nothing else writes there or logs meanwhile.
class TLSettingsCacheTest : public ::testing::Test {
 protected:
  // The wait comes first so that a background writer cannot recreate a folder after it is removed.
  // Removing both folders makes every getter start from nothing and have to create what it
  // returns.
  void SetUp() override {
    ASSERT_TRUE(testsupport::spinUntil(testsupport::nothingLoadingOrRunning));
    for (const char* folder : {"userCache", "plistCache"})
      ns::FileManager::defaultManager()->removeItemAtPath(caches() + "/" + folder);
  }

  // Asking for cashedCategoriesFile also creates userCache, so the write has a folder to land in
  // right after SetUp.
  static void writeCategories(const ns::Array& entries) {
    ASSERT_TRUE(ns::writePropertyListToFile(Value(entries), TLSettings::cashedCategoriesFile()));
  }
};

// Each getter must create its folder on every call, not once per process: the second round runs
// after SetUp has deleted the folders made by the first.
TEST_F(TLSettingsCacheTest, FoldersAreMadeOnFirstUseAndAgainAfterRemoval) {
  // relative is appended to caches() to give the expected path. isFile marks paths whose last
  // component is a file that the getter does not create.
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::string relative;  // below Caches
    bool isFile;
  };
  // rolesPath sits two levels down, so calling it right after SetUp also needs the posters folder
  // above it to be made.
  const Case cases[] = {
      {"cacheDirectory", TLSettings::cacheDirectory, "/userCache", false},
      {"plistFilesDirectory", TLSettings::plistFilesDirectory, "/plistCache", false},
      {"sliderPostersPath", TLSettings::sliderPostersPath, "/userCache/sliderPosters", false},
      {"postersPath", TLSettings::postersPath, "/userCache/posters", false},
      {"postersBigPath", TLSettings::postersBigPath, "/userCache/postersBig", false},
      {"rolesPath", TLSettings::rolesPath, "/userCache/posters/roles", false},
      {"filmImagesPath", TLSettings::filmImagesPath, "/userCache/filmImages", false},
      {"cashedCategoriesFile", TLSettings::cashedCategoriesFile, "/userCache/categories.plist", true},
      {"getPlistDirectoryWithFileName",
       [] { return TLSettings::getPlistDirectoryWithFileName("42ser.plist").value(); },
       "/plistCache/42ser.plist", true},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      // Calling SetUp by hand here wipes both cache folders between rounds and cases.
      SetUp();  // the second round finds the folders removed again
      std::string path = c.call();
      EXPECT_EQ(path, caches() + c.relative) << c.name;
      if (c.isFile) {
        // For file paths only the parent is created, so a caller can write the file afterwards.
        EXPECT_FALSE(exists(path)) << c.name;  // only its folder is made
        // For example, ".../plistCache/42ser.plist" gives ".../plistCache", which must now exist
        // as a folder.
        EXPECT_TRUE(isDirectory(ns::stringByDeletingLastPathComponent(path))) << c.name;
      } else {
        EXPECT_TRUE(isDirectory(path)) << c.name;
      }
    }
  }
  // The user folder and database live under Documents, not Caches, so SetUp never removes them.
  EXPECT_EQ(TLSettings::userDirectory(), ns::documentsDirectory());
  EXPECT_EQ(TLSettings::databaseFilePath(), ns::documentsDirectory() + "/data.sqlite3");
  // The database getter only builds a path; it creates no file.
  EXPECT_FALSE(exists(TLSettings::databaseFilePath()));
}

// A regular file named userCache blocks the folder. The getter still returns the usual path and
// logs, and every reader behind it treats the cache as empty.
TEST_F(TLSettingsCacheTest, AFileInTheWayIsLoggedAndReadsAsNothingCached) {
  // An empty Data is enough; only the file's presence at that path matters.
  ASSERT_TRUE(ns::FileManager::defaultManager()->createFileAtPath(caches() + "/userCache", ns::Data()));
  testsupport::LogCapture log;
  EXPECT_EQ(TLSettings::cacheDirectory(), caches() + "/userCache");
  EXPECT_TRUE(log.contains("Cannot create the cache folder"));
  EXPECT_TRUE(TLSettings::getCategoriesURL().empty());
  EXPECT_TRUE(TLSettings::categoryInfoById("1").isNil());
  EXPECT_FALSE(TLSettings::isItemHasBigPoster(1, false));
  // The write fails because the parent of categories.plist is a file, not a folder.
  EXPECT_FALSE(ns::writePropertyListToFile(Value(ns::Array{}), TLSettings::cashedCategoriesFile()));
}

// Episode posters get an "e" before the id. The id is written as a signed decimal, so -3 gives
// "-3.png".
TEST_F(TLSettingsCacheTest, PosterNamesTellFilmsFromEpisodes) {
  struct Case {
    const char* name;
    std::string actual;
    std::string relative;
  };
  const Case cases[] = {
      {"posterForBaseVideo", TLSettings::posterForBaseVideo(42), "/userCache/posters/42.png"},
      {"posterForEpisode", TLSettings::posterForEpisode(42), "/userCache/posters/e42.png"},
      {"posterBigForBaseVideo", TLSettings::posterBigForBaseVideo(42), "/userCache/postersBig/42.png"},
      {"posterBigForEpisode", TLSettings::posterBigForEpisode(42), "/userCache/postersBig/e42.png"},
      {"negative id", TLSettings::posterForBaseVideo(-3), "/userCache/posters/-3.png"},
  };
  // Each name is built from the posters or postersBig folder under userCache plus the id and
  // ".png".
  for (const Case& c : cases) EXPECT_EQ(c.actual, caches() + c.relative) << c.name;
}

// The second argument selects the episode name ("e5.png") over the film name ("5.png"). Presence
// is read from the file system on each call.
TEST_F(TLSettingsCacheTest, BigPosterPresenceFollowsTheFiles) {
  // The temporary stream writes three bytes and closes at the end of the statement, so the file is
  // complete before the next check.
  auto touch = [](const std::string& path) { std::ofstream(path) << "png"; };
  EXPECT_FALSE(TLSettings::isItemHasBigPoster(5, false));
  touch(TLSettings::posterBigForBaseVideo(5));
  EXPECT_TRUE(TLSettings::isItemHasBigPoster(5, false));
  // Only the film poster for 5 exists at this point, so the episode check still fails.
  EXPECT_FALSE(TLSettings::isItemHasBigPoster(5, true));
  touch(TLSettings::posterBigForEpisode(5));
  EXPECT_TRUE(TLSettings::isItemHasBigPoster(5, true));
  // A small poster is not a big one; a folder of that name is no poster at all.
  touch(TLSettings::posterForBaseVideo(6));
  EXPECT_FALSE(TLSettings::isItemHasBigPoster(6, false));
  // A folder sitting at the big-poster path must not count, so the check needs a regular file.
  ns::FileManager::defaultManager()->createDirectoryAtPath(TLSettings::posterBigForBaseVideo(7), true);
  EXPECT_FALSE(TLSettings::isItemHasBigPoster(7, false));
}

// isSafeFileName and getPlistDirectoryWithFileName must agree. A refused name gives an empty
// optional and one log line; an accepted one gives a path directly inside plistCache.
TEST_F(TLSettingsCacheTest, UnsafeFileNamesAreRefused) {
  struct Case {
    const char* name;
    std::string fileName;
    bool accepted;
  };
  // Dots inside a name pass ("a.b.c"), but two in a row fail anywhere ("x..y"), as do any slash,
  // an empty name and a NUL.
  const Case cases[] = {
      {"series list", "42ser.plist", true},
      {"related list", "42als.plist", true},
      {"dots inside a name", "a.b.c", true},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"parent folder", "../42ser.plist", false},
      {"sub folder", "a/b", false},
      {"absolute", "/etc/passwd", false},
      {"two dots inside", "x..y", false},
      {"NUL", std::string("a\0b", 3), false},
  };
  // A fresh capture per case keeps each case's log apart.
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    auto path = TLSettings::getPlistDirectoryWithFileName(c.fileName);
    EXPECT_EQ(TLSettings::isSafeFileName(c.fileName), c.accepted) << c.name;
    EXPECT_EQ(path.has_value(), c.accepted) << c.name;
    EXPECT_EQ(log.contains("Refusing the cache file name"), !c.accepted) << c.name;
    if (path) {
      EXPECT_EQ(*path, caches() + "/plistCache/" + c.fileName) << c.name;
    }
  }
}

// The look-ups skip entries that are not dictionaries. Numeric ids match their decimal text,
// including 3000000000, which is past the 32-bit range. An entry without a title gives an empty
// name.
TEST_F(TLSettingsCacheTest, CategoryLookUpsReadTheCachedList) {
  // No file: nothing found.
  EXPECT_TRUE(TLSettings::categoryInfoById("1").isNil());
  EXPECT_EQ(TLSettings::getCategoryNameById("1"), "");

  const ns::Dictionary films{{"id", "1"}, {"title", "Фильмы"}, {"url", "u1"}};
  const ns::Dictionary series{{"id", "2"}, {"title", "Сериалы"}, {"url", "u2"}};
  // Two entries share id "2": the info look-up returns the series entry, while the name comes from
  // the later "ёлки" entry.
  writeCategories({films, series, Value("not a category"), ns::Dictionary{{"id", "2"}, {"title", "ёлки"}},
                   ns::Dictionary{{"id", "5"}}, ns::Dictionary{{"id", 9}, {"title", "Спорт"}},
                   ns::Dictionary{{"id", 3000000000ll}, {"title", "Хоккей"}}});
  struct Case {
    const char* id;
    Value info;        // the first entry with that id
    std::string name;  // the last entry's title, upper-cased
  };
  const Case cases[] = {
      {"1", films, "ФИЛЬМЫ"},
      {"2", series, "ЁЛКИ"},
      {"5", ns::Dictionary{{"id", "5"}}, ""},
      {"9", ns::Dictionary{{"id", 9}, {"title", "Спорт"}}, "СПОРТ"},
      {"3000000000", ns::Dictionary{{"id", 3000000000ll}, {"title", "Хоккей"}}, "ХОККЕЙ"},
      {"3", Value(), ""},
      {"", Value(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TLSettings::categoryInfoById(c.id), c.info) << c.id;
    EXPECT_EQ(TLSettings::getCategoryNameById(c.id), c.name) << c.id;
  }

  // A file that is not an array of categories reads as none.
  ASSERT_TRUE(ns::writePropertyListToFile(Value(films), TLSettings::cashedCategoriesFile()));
  // A dictionary at the top level is not a list, so nothing is found even though it has id "1".
  EXPECT_TRUE(TLSettings::categoryInfoById("1").isNil());
  // Truncated plist text fails to parse and reads as an empty list.
  std::ofstream(TLSettings::cashedCategoriesFile()) << "<plist><array><dict>";
  EXPECT_EQ(TLSettings::getCategoryNameById("1"), "");
}

// The host in the URLs comes from the override, as the expected prefix shows. The URLs keep the
// file's order, and numeric ids are written as decimal text.
TEST_F(TLSettingsCacheTest, CategoryURLsFollowTheFileAndSkipBadIds) {
  testsupport::ServiceHostOverride host("catalogue.test");
  EXPECT_TRUE(TLSettings::getCategoriesURL().empty());  // no file

  // Nine entries are skipped: "12a", "", "-1", "1&x=2" (its "&" would add a query parameter), "
  // 5", the entry without id, the string, 65 sixes and a mebibyte of eights. The 64-digit id is
  // the longest accepted.
  writeCategories({ns::Dictionary{{"id", "31"}}, ns::Dictionary{{"id", "2"}}, ns::Dictionary{{"id", "12a"}},
                   ns::Dictionary{{"id", ""}}, ns::Dictionary{{"id", "-1"}}, ns::Dictionary{{"id", "1&x=2"}},
                   ns::Dictionary{{"id", " 5"}}, ns::Dictionary{{"title", "no id"}}, Value("not a category"),
                   ns::Dictionary{{"id", 7}}, ns::Dictionary{{"id", 3000000000ll}}, ns::Dictionary{{"id", "1"}},
                   ns::Dictionary{{"id", std::string(64, '4')}}, ns::Dictionary{{"id", std::string(65, '6')}},
                   ns::Dictionary{{"id", std::string(1 << 20, '8')}}});
  testsupport::LogCapture log;
  auto urls = TLSettings::getCategoriesURL();
  std::vector<std::string> got;
  for (const auto& url : urls) got.push_back(url.absoluteString());
  const std::string prefix = "http://catalogue.test/api/mobile?platform=ios&method=get_category&category_id=";
  const std::string suffix = "&popular_quantity=15&featured_quantity=15";
  EXPECT_EQ(got,
            (std::vector<std::string>{prefix + "31" + suffix, prefix + "2" + suffix, prefix + "7" + suffix,
                                      prefix + "3000000000" + suffix, prefix + "1" + suffix,
                                      prefix + std::string(64, '4') + suffix}));
  // One line for all the skipped entries, naming the first.
  ASSERT_EQ(log.lines().size(), 1u);
  // "12a" is named because it is the first rejected entry in file order.
  EXPECT_TRUE(
      log.contains("Skipping 9 cached categories whose id is not a decimal number of at most 64 digits, "
                   "the first \"12a\""));
}

// A list file left by a hostile reply, its ids a megabyte each, is read at every start until a good
// list replaces it: each reading logs one short line.
TEST_F(TLSettingsCacheTest, CategoryIdsOfAMegabyteLogOneShortLine) {
  // Every id except "3" is rejected, so exactly one URL comes back from each read.
  testsupport::ServiceHostOverride host("catalogue.test");
  const std::string huge(1 << 20, '9');
  // The first rejected id is huge plus "x", 1048576 + 1 = 1048577 bytes. The log reports that
  // length instead of quoting the whole id.
  writeCategories({ns::Dictionary{{"id", huge + "x"}}, ns::Dictionary{{"id", "x" + huge}},
                   ns::Dictionary{{"id", std::string(1 << 20, 'j')}}, ns::Dictionary{{"id", "3"}},
                   ns::Dictionary{{"id", "Ж" + huge}}, ns::Dictionary{{"id", huge}}});
  testsupport::LogCapture log;
  // Two reads in a row: each read logs its own line, and nothing is suppressed after the first.
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(TLSettings::getCategoriesURL().size(), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    // The line must stay short however long the rejected ids are.
    EXPECT_LE(log.lines()[0].size(), 1200u);
    EXPECT_TRUE(log.contains("Skipping 5 cached categories"));
    EXPECT_TRUE(log.contains("(1048577 bytes in all)"));
    log.clear();
  }
}

// A list file longer than any the service sends, as a hostile reply once left it: readers get its
// first entries, and the start cuts the file itself.
TEST_F(TLSettingsCacheTest, LongCategoryListsReadAsTheirFirstEntriesAndAreCutAtStart) {
  // The test relies on kMax being below the 20000 entries written, so the bound actually cuts.
  testsupport::ServiceHostOverride host("catalogue.test");
  const std::size_t kMax = TLSettings::kMaxCachedCategories;
  ns::Array many;
  for (int i = 1; i <= 20000; ++i)
    many.push_back(ns::Dictionary{{"id", std::to_string(i)}, {"title", "к" + std::to_string(i)}});
  writeCategories(many);
  // Reading caps the list at its first kMax entries, so id kMax is the last one found and id kMax
  // + 1 is missing.
  auto list = TLSettings::cachedCategories();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), kMax);
  EXPECT_EQ(list->back(), many[kMax - 1]);
  EXPECT_EQ(TLSettings::getCategoriesURL().size(), kMax);
  EXPECT_EQ(TLSettings::getCategoryNameById(std::to_string(kMax)), "К" + std::to_string(kMax));
  EXPECT_TRUE(TLSettings::categoryInfoById(std::to_string(kMax + 1)).isNil());

  testsupport::LogCapture log;
  // Cutting rewrites the file to exactly the capped list that readers already saw, and logs once.
  TLSettings::cutCachedCategoriesFile();
  EXPECT_EQ(ns::arrayWithContentsOfFile(TLSettings::cashedCategoriesFile()), list);
  EXPECT_TRUE(log.contains("Cut the cached category list"));

  // A list within the bound stays as it is.
  log.clear();
  // The three kept entries plus a non-dictionary make four, within the bound. Cutting neither
  // rewrites them nor drops the bad entry, and it logs nothing.
  ns::Array few(many.begin(), many.begin() + 3);
  few.push_back(Value("not a category"));
  writeCategories(few);
  TLSettings::cutCachedCategoriesFile();
  EXPECT_EQ(ns::arrayWithContentsOfFile(TLSettings::cashedCategoriesFile()), few);
  EXPECT_EQ(TLSettings::cachedCategories(), few);
  EXPECT_TRUE(log.lines().empty());
}

// Every home row looks its category's name up from the one list file (parsed once and kept with
// its bytes), and a change to its bytes is seen by the next look-up.
TEST_F(TLSettingsCacheTest, LookUpsFollowTheListFileAsItChanges) {
  // Each category carries 500 genre entries, which makes the file large enough that parsing it
  // once per look-up would cost a lot.
  ns::Array genres(500, ns::Dictionary{{"id", "1"}});
  ns::Array entries;
  for (int i = 1; i <= 100; ++i)
    entries.push_back(
        ns::Dictionary{{"id", std::to_string(i)}, {"title", "к" + std::to_string(i)}, {"genres", genres}});
  writeCategories(entries);
  // categoryFileParseCount counts actual parses, so its difference shows how many look-ups reused
  // the kept copy.
  const std::size_t before = TLSettings::categoryFileParseCount();
  for (int i = 1; i <= 50; ++i) {
    ASSERT_EQ(TLSettings::getCategoryNameById(std::to_string(i)), "К" + std::to_string(i));
    ASSERT_FALSE(TLSettings::categoryInfoById(std::to_string(i)).isNil());
  }
  EXPECT_EQ(TLSettings::categoryFileParseCount(), before + 1) << "parsed once for a hundred look-ups";

  // New bytes of the same length, written in place, are read.
  entries[0] = ns::Dictionary{{"id", "1"}, {"title", "ж1"}, {"genres", genres}};
  // "ж1" and "к1" are the same number of UTF-8 bytes, so the file keeps its length. A length check
  // alone would miss the change, and only comparing the contents finds it.
  ASSERT_TRUE(ns::writePropertyListToFile(Value(entries), TLSettings::cashedCategoriesFile(), false));
  EXPECT_EQ(TLSettings::getCategoryNameById("1"), "Ж1");
  EXPECT_EQ(TLSettings::getCategoryNameById("2"), "К2");
  // One reparse serves both look-ups after the change.
  EXPECT_EQ(TLSettings::categoryFileParseCount(), before + 2);
  ns::FileManager::defaultManager()->removeItemAtPath(TLSettings::cashedCategoriesFile());
  // A removed file drops the kept copy: the list reads as absent, not as the old contents.
  EXPECT_FALSE(TLSettings::cachedCategories());
  EXPECT_EQ(TLSettings::getCategoryNameById("1"), "");
}

// What atomic writes killed half-way leave beside their targets in the two cache folders, a
// ".<name>.XXXXXX" file, goes at start once a minute old; nothing else does.
TEST_F(TLSettingsCacheTest, StaleTemporariesOfInterruptedWritesAreRemoved) {
  namespace fs = std::filesystem;
  // Writes the file, creating its folders, and for "old" files sets the time five minutes back,
  // past the one-minute age. It returns the path so the lists below can be built from the calls.
  auto write = [](const std::string& path, bool old) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "part of a file";
    if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    return path;
  };
  const std::string user = TLSettings::cacheDirectory(), lists = TLSettings::plistFilesDirectory();
  // Each name is a dot, a target name, a dot and six letters or digits. They sit in userCache, in
  // its nested subfolders, and in plistCache.
  const std::vector<std::string> stale = {
      write(user + "/.categories.plist.a1B2c3", true),
      write(TLSettings::rolesPath() + "/.3001.png.ZZzz99", true),
      write(TLSettings::sliderPostersPath() + "/.poster.jpg.x0X0x0", true),
      write(lists + "/.42ser.plist.Q9w8E7", true),
  };
  // Each kept path breaks one part of the pattern: too new, no leading dot, no suffix, five
  // characters, a hyphen, an empty name, a trailing ".bak", or a folder outside the two caches.
  const std::vector<std::string> kept = {
      write(user + "/.categories.plist.Fresh1", false),  // a write still running elsewhere
      write(user + "/categories.plist", true),
      write(TLSettings::postersPath() + "/5.png", true),
      write(user + "/.hidden", true),
      write(user + "/5.png.AbCdEf", true),
      write(user + "/.5.png.AbCdE", true),
      write(user + "/.5.png.AbC-Ef", true),
      write(user + "/..AbCdEf", true),
      write(lists + "/.42ser.plist.Q9w8E7.bak", true),
      write(ns::cachesDirectory() + "/.other.plist.a1B2c3", true),
      write(ns::documentsDirectory() + "/.data.sqlite3.a1B2c3", true),
  };
  // A folder matching the pattern is old enough but is still kept: only files are removed.
  fs::create_directories(user + "/.folder.a1B2c3");
  fs::last_write_time(user + "/.folder.a1B2c3", fs::file_time_type::clock::now() - std::chrono::minutes(5));

  testsupport::LogCapture log;
  TLSettings::removeStaleTemporaryFiles();
  for (const auto& path : stale) EXPECT_FALSE(exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(isDirectory(user + "/.folder.a1B2c3"));
  // One log line for each removed file, and none for the kept ones.
  EXPECT_EQ(log.lines().size(), stale.size());

  // Without the folders there is nothing to do.
  for (const char* folder : {"userCache", "plistCache"})
    ns::FileManager::defaultManager()->removeItemAtPath(caches() + "/" + folder);
  // With both folders gone the call must simply do nothing, without failing.
  TLSettings::removeStaleTemporaryFiles();
  // The Caches-root and Documents files lie outside what SetUp clears, so they are removed here.
  for (const auto& path : kept) fs::remove(path);
}

class TLSettingsAlertTest : public ::testing::Test {
 protected:
  // Dismissing before and after keeps alerts from one test out of the next test's count.
  void SetUp() override { ui::AlertView::dismissAll(); }
  void TearDown() override { ui::AlertView::dismissAll(); }

  // The one alert on screen; fails the test when there is not exactly one.
  static std::shared_ptr<ui::AlertView> theAlert() {
    // EXPECT rather than ASSERT because the function returns a value. It returns nullptr when
    // nothing is shown so the caller's ASSERT_TRUE stops the case, and the first alert when there
    // are several.
    auto shown = ui::AlertView::visibleAlerts();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? nullptr : shown.front();
  }
};

// Counts taps on any button; the index is ignored.
struct CountingDelegate : ui::AlertViewDelegate {
  int clicks = 0;
  void alertViewClickedButtonAtIndex(ui::AlertView&, int) override { ++clicks; }
};

// The same four messages are checked by both alert tests.
const char* const kNoInternet = "Нет интернет соединения. Проверьте настройки интернета";
const char* const kNoServer = "Нет соединения с сервером";
const char* const kNoItem = "Выбранный вами эпизод временно недоступен. Повторите попытку позже.";
const char* const kNoData = "Данные временно недоступны. Повторите попытку позже.";

TEST_F(TLSettingsAlertTest, EachAlertHasItsTextAndOneOKButton) {
  // One delegate is shared by all cases, so clicks are compared as a difference per case.
  auto delegate = std::make_shared<CountingDelegate>();
  struct Case {
    const char* name;
    std::function<void()> show;
    const char* message;
    bool withDelegate;
  };
  const Case cases[] = {
      {"no internet", TLSettings::noInternetConnectionAlert, kNoInternet, false},
      {"no internet, delegate", [&] { TLSettings::noInternetConnectionAlertWithDelegate(delegate); },
       kNoInternet, true},
      {"no server", TLSettings::noServerConnectionAlert, kNoServer, false},
      {"no server, delegate", [&] { TLSettings::noServerConnectionAlertWithDelegate(delegate); }, kNoServer,
       true},
      {"no item", TLSettings::noServerItemDataAlert, kNoItem, false},
      {"no item, delegate", [&] { TLSettings::noServerItemDataAlertWithDelegate(delegate); }, kNoItem, true},
      {"no data", TLSettings::noServerDataAlert, kNoData, false},
      {"no data, delegate", [&] { TLSettings::noServerDataAlertWithDelegate(delegate); }, kNoData, true},
  };
  for (const Case& c : cases) {
    // Dismisses the previous case's alert so that theAlert sees exactly one.
    SetUp();
    c.show();
    auto alert = theAlert();
    ASSERT_TRUE(alert) << c.name;
    EXPECT_EQ(alert->title(), "Ошибка") << c.name;
    EXPECT_EQ(alert->message(), c.message) << c.name;
    EXPECT_EQ(alert->numberOfButtons(), 1) << c.name;
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK") << c.name;
    EXPECT_EQ(alert->cancelButtonIndex(), 0) << c.name;
    int before = delegate->clicks;
    EXPECT_TRUE(alert->tapButtonAtIndex(0));
    // Without a delegate the tap reaches no counter, so the difference must stay zero.
    EXPECT_EQ(delegate->clicks - before, c.withDelegate ? 1 : 0) << c.name;
  }
}

// The message depends on the code alone: -1009 under the Cocoa domain still gives the no-internet
// text. Unknown codes, code 0 and a null error all fall back to the no-data text.
TEST_F(TLSettingsAlertTest, ErrorCodesChooseTheAlertWhateverTheDomain) {
  struct Case {
    const char* name;
    ns::ErrorPtr error;
    const char* message;
  };
  const Case cases[] = {
      {"not connected", ns::Error::make(ns::kURLErrorDomain, -1009), kNoInternet},
      {"cannot connect", ns::Error::make(ns::kURLErrorDomain, -1004), kNoServer},
      {"cannot find host", ns::Error::make(ns::kURLErrorDomain, -1003), kNoServer},
      {"timed out", ns::Error::make(ns::kURLErrorDomain, -1001), kNoData},
      {"bad status", ns::Error::make("NTNetworkingErrorDomain", -1011), kNoData},
      {"connection lost", ns::Error::make(ns::kURLErrorDomain, -1005), kNoData},
      {"other domain, same code", ns::Error::make(ns::kCocoaErrorDomain, -1009), kNoInternet},
      {"code 0", ns::Error::make(ns::kURLErrorDomain, 0), kNoData},
      {"no error", nullptr, kNoData},
  };
  for (const Case& c : cases) {
    for (bool withDelegate : {false, true}) {
      SetUp();
      // A fresh delegate per round, so the delegate check below cannot see one from an earlier
      // alert.
      auto delegate = std::make_shared<CountingDelegate>();
      if (withDelegate)
        TLSettings::showConnectionError(c.error, delegate);
      else
        TLSettings::showConnectionError(c.error);
      auto alert = theAlert();
      ASSERT_TRUE(alert) << c.name;
      EXPECT_EQ(alert->message(), c.message) << c.name;
      EXPECT_EQ(alert->title(), "Ошибка") << c.name;
      // The delegate is attached only when one is passed.
      EXPECT_EQ(alert->delegate() != nullptr, withDelegate) << c.name;
    }
  }
}

TEST(TLSettingsRefreshFlagTest, FlagPersistsAcrossAReopenedStore) {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // Removing the key first shows that an absent key reads as false.
  defaults->removeObjectForKey("TLUpdateMainPage");
  EXPECT_FALSE(TLSettings::isMainPageNeedUpdate());
  // A new store opened on the same file proves the value reached disk, not just memory.
  auto reopened = [&] { return std::make_shared<ns::UserDefaults>()->initWithPath(defaults->path()); };
  // The order true, false, true checks that setting works again after a clear.
  for (bool set : {true, false, true}) {
    if (set)
      TLSettings::addRefreshMainPageFlag();
    else
      TLSettings::removeRefreshMainPageFlag();
    EXPECT_EQ(TLSettings::isMainPageNeedUpdate(), set);
    EXPECT_EQ(reopened()->boolForKey("TLUpdateMainPage"), set);
    // Clearing stores a false value instead of removing the key, so the object is a Bool every
    // time.
    EXPECT_TRUE(reopened()->objectForKey("TLUpdateMainPage").isBool());
  }
  // Leaves the flag cleared for whatever runs next.
  TLSettings::removeRefreshMainPageFlag();
}

}  // namespace
