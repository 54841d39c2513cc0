/*
 * Tests the file cache through its public methods and through the files it leaves on disk. The
 * fixture gives each test its own temporary folder, and make opens a cache in it. Expiry and age
 * are tested without waiting, by replacing the clock with a fixed or movable time, and damaged or
 * odd entries are written straight into the folder, bypassing Set. Time texts depend on the
 * process's time zone, so tests that compare them set TZ first.
 */
#include "cache/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::cache {
namespace {

using namespace std::chrono;
using nlohmann::ordered_json;

// Dereferences the result unchecked, so it may be given only valid RFC 3339 literals.
Clock::time_point at(const char* rfc3339) { return *ParseTime(rfc3339); }

class CacheTest : public ::testing::Test {
 protected:
  nolk::testing::TempDir tmp;
  std::string dir() const { return tmp.path() + "/cache"; }
  // Each call opens another Cache on the same folder: the files are shared, but a clock set on one
  // instance does not affect another.
  Cache make(nanoseconds ttl = nanoseconds::zero()) {
    auto c = Cache::New(dir(), ttl);
    EXPECT_TRUE(c.has_value()) << c.error().text();
    return *c;
  }
};

TEST_F(CacheTest, NewCreatesTheFolderAndDefaultsTheLifetime) {
  Cache c = make();
  EXPECT_TRUE(base::IsDir(dir()));
  EXPECT_EQ(c.ttl(), hours(1));
  EXPECT_EQ(make(seconds(5)).ttl(), seconds(5));
  // A negative lifetime must come through unchanged; only zero stands for the default.
  EXPECT_EQ(make(seconds(-5)).ttl(), seconds(-5));
}

TEST_F(CacheTest, NewFailsWhenTheFolderCannotBeMade) {
  tmp.Write("file", "x");
  // "file" is a regular file, so no folder can be made below it. The error names that path, not
  // the full one asked for.
  auto c = Cache::New(tmp.path() + "/file/cache", {});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().text(), "mkdir " + tmp.path() + "/file: not a directory");
}

TEST_F(CacheTest, KeysWithSlashesAreSubFolders) {
  Cache c = make();
  EXPECT_EQ(GitHubReposKey("brennik"), "github/brennik/repos");
  EXPECT_EQ(c.Path(GitHubReposKey("brennik")), dir() + "/github/brennik/repos.json");
  // Path only computes a name; the sub-folders appear with the first Set.
  EXPECT_FALSE(base::Exists(dir() + "/github"));
  ASSERT_TRUE(c.Set(GitHubReposKey("brennik"), ordered_json::array()).has_value());
  EXPECT_TRUE(base::IsDir(dir() + "/github/brennik"));
  struct stat st;
  ASSERT_EQ(::stat((dir() + "/github/brennik/repos.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(CacheTest, SetWritesTheEntryInOrderWithIndentAndLifetime) {
  Cache c = make();
  c.SetClock([] { return at("2026-12-21T10:00:00.5Z"); });
  // The inner braces, a list of pairs that each begin with a string, become an object, so v is an
  // array holding one object.
  ordered_json v = ordered_json::array({{{"name", "nolk-php"}, {"full_name", ""}}});
  // Times are written in local time, so the zone must be UTC for the "Z" texts below. tzset makes
  // the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_TRUE(c.Set("k", v).has_value());
  EXPECT_EQ(nolk::testing::ReadFile(c.Path("k")),
            "{\n"
            "  \"data\": [\n"
            "    {\n"
            "      \"name\": \"nolk-php\",\n"
            "      \"full_name\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"cached_at\": \"2026-12-21T10:00:00.5Z\",\n"
            "  \"expires_at\": \"2026-12-21T11:00:00.5Z\"\n"
            "}");
  ordered_json got;
  auto r = c.Get("k", &got);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_EQ(got, v);
}

TEST_F(CacheTest, ExpiryIsInclusiveOfNow) {
  Cache c = make(seconds(10));
  Clock::time_point now = at("2026-12-21T10:00:00Z");
  // The lambda captures now by reference, so adding to the variable moves the cache's clock.
  c.SetClock([&] { return now; });
  ASSERT_TRUE(c.Set("k", 1).has_value());
  ordered_json got;
  // The time is now 10:00:10, exactly expires_at, and the entry is still a hit; one nanosecond
  // more makes it a miss.
  now += seconds(10);
  EXPECT_TRUE(c.Get("k", &got).value());
  EXPECT_EQ(c.Age("k"), seconds(10));
  now += nanoseconds(1);
  EXPECT_FALSE(c.Get("k", &got).value());
  // Age does not look at the expiry; the file stays.
  EXPECT_EQ(c.Age("k"), seconds(10) + nanoseconds(1));
  EXPECT_TRUE(base::Exists(c.Path("k")));
}

TEST_F(CacheTest, MissingAndBrokenEntriesAreMisses) {
  Cache c = make();
  // Each content is meant to fail for one reason. The bad cached_at comes with an expiry far
  // ahead, so only the unreadable time can cause the miss, and the entry without expires_at counts
  // as having expired in 1970.
  struct Case {
    const char* desc;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"no file", nullptr},
      {"invalid JSON", "{not json"},
      {"a list", "[1,2]"},
      {"expired", R"({"data":[1],"cached_at":"2020-01-01T00:00:00Z","expires_at":"2020-01-01T01:00:00Z"})"},
      {"a time that is no time", R"({"data":[1],"cached_at":"x","expires_at":"2999-01-01T00:00:00Z"})"},
      {"no expiry", R"({"data":[1],"cached_at":"2020-01-01T00:00:00Z"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.desc);
    (void)c.Delete("k");
    if (tc.content) tmp.Write("cache/k.json", tc.content);
    // A marker value, to show that a miss leaves the caller's variable alone.
    ordered_json got = "untouched";
    auto r = c.Get("k", &got);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_FALSE(*r);
    EXPECT_EQ(got, "untouched");
    if (tc.content) {
      // A miss must not delete or rewrite the file, even when its content is broken.
      EXPECT_EQ(nolk::testing::ReadFile(c.Path("k")), tc.content);
    }
  }
  EXPECT_EQ(make().Age("missing"), nanoseconds(-1));
  tmp.Write("cache/bad.json", "{");
  EXPECT_EQ(c.Age("bad"), nanoseconds(-1));
}

TEST_F(CacheTest, AValidEntryWithoutDataIsAnError) {
  Cache c = make();
  // The distant expiry gets the entry past the expiry check, so the absent data is what fails.
  // That cached_at is absent too does not matter.
  tmp.Write("cache/k.json", R"({"expires_at":"2999-01-01T00:00:00Z"})");
  ordered_json got;
  auto r = c.Get("k", &got);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "unexpected end of JSON input");
}

TEST_F(CacheTest, AReadFailureOtherThanMissingIsAnError) {
  Cache c = make();
  tmp.Sub("cache/k.json");  // a folder where the file belongs
  ordered_json got;
  auto r = c.Get("k", &got);
  EXPECT_FALSE(r.has_value());
}

// Times far from now have an age of "as old as it gets", never an overflow.
TEST_F(CacheTest, AgeOfFarTimesSaturates) {
  Cache c = make();
  c.SetClock([] { return at("2027-01-04T00:00:00Z"); });
  // Nanoseconds in 64 bits span about 292 years. From 2027 back to 1712 is some 315 years, so the
  // age is cut to the maximum. The year 9999 lies past the clock's end and is read as its last
  // time, which gives a negative age. The last row is an ordinary ten seconds.
  struct Case {
    const char* cachedAt;
    nanoseconds want;
  } cases[] = {
      {"1712-05-01T00:00:00Z", nanoseconds::max()},
      {"1690-01-01T00:00:00Z", nanoseconds::max()},
      {"0001-01-01T00:00:00Z", nanoseconds::max()},
      {"9999-12-31T23:59:59Z", duration_cast<nanoseconds>(at("2027-01-04T00:00:00Z") -
                                                          Clock::time_point::max())},
      {"2027-01-03T23:59:50Z", seconds(10)},
  };
  for (const auto& tc : cases) {
    tmp.Write("cache/far.json", std::string(R"({"data":1,"cached_at":")") + tc.cachedAt +
                                    R"(","expires_at":"9999-01-01T00:00:00Z"})");
    EXPECT_EQ(c.Age("far"), tc.want) << tc.cachedAt;
  }
  // A lifetime beyond the clock's end expires at its end.
  Cache forever = make(nanoseconds::max());
  ASSERT_TRUE(forever.Set("k", 1));
  ordered_json out;
  EXPECT_TRUE(*forever.Get("k", &out));
}

TEST_F(CacheTest, DeleteAndClear) {
  Cache c = make();
  // "a/b" lies in a sub-folder, so Clear has to remove folders with their contents, not just files
  // at the top.
  ASSERT_TRUE(c.Set("a/b", 1).has_value());
  ASSERT_TRUE(c.Set("c", 2).has_value());
  EXPECT_TRUE(c.Delete("c").has_value());
  // The second Delete finds no file and must still succeed.
  EXPECT_TRUE(c.Delete("c").has_value());
  EXPECT_FALSE(base::Exists(c.Path("c")));
  EXPECT_TRUE(c.Clear().has_value());
  EXPECT_TRUE(base::IsDir(dir()));
  EXPECT_FALSE(base::Exists(dir() + "/a"));
}

TEST(TimeTest, FormatsAndParsesRfc3339) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatTime(at("2026-01-02T03:04:05Z")), "2026-01-02T03:04:05Z");
  EXPECT_EQ(FormatTime(at("2026-01-02T03:04:05.120000000Z")), "2026-01-02T03:04:05.12Z");
  // 05:04:05 at +02:00 is 03:04:05 in UTC, and the ninth fraction digit must not be lost.
  EXPECT_EQ(FormatTime(at("2026-01-02T05:04:05.000000001+02:00")), "2026-01-02T03:04:05.000000001Z");
  // "EST5" means five hours behind UTC with no summer time, so 03:04:05Z becomes 22:04:05 on the
  // day before.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(FormatTime(at("2026-01-02T03:04:05Z")), "2026-01-01T22:04:05-05:00");
  // TZ belongs to the whole process, so the test does not leave EST5 set for whatever runs after
  // it.
  setenv("TZ", "UTC", 1);
  tzset();
  // In order: empty, no time of day, no zone, month 13, a point without digits, and text after the
  // zone.
  for (const char* bad : {"", "2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z",
                          "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05Zjunk"}) {
    EXPECT_FALSE(ParseTime(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace nolk::cache
