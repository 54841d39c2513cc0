/*
 * Checks the dashboard decoders, sorts and counters on literal JSON and hand-built records, with
 * no call to gh. The decoding tests feed text through a decoder and read the fields back; the
 * failure table pins parts of the error texts. The ordering tests give each record a Number, sort,
 * and compare the numbers left in the list, so a wrong order shows up as a plain list of integers.
 */
#include "dashboard/records.h"

#include <gtest/gtest.h>

namespace nolk::dashboard {
namespace {

using namespace std::chrono;

// Builds a UTC instant to the whole second: at(2024, 5, 1, 10) is 2024-05-01T10:00:00Z. The other
// members of Time keep their defaults.
Time at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return Time{sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) + seconds(s)};
}

// The first record fills the nested nodes lists and carries an unknown key. The second has a null
// title and no labels, so it must come out with empty values and still get the repo name.
TEST(DecodeIssues, FieldsNodesAndRepoName) {
  auto issues = DecodeIssues(R"([{"number": 7, "title": "Crash", "state": "OPEN",
      "createdAt": "2024-05-01T10:00:00Z", "author": {"login": "ann"},
      "assignees": {"nodes": [{"login": "bob"}, {"login": "cy"}]},
      "labels": {"nodes": [{"name": "bug"}]}, "url": "https://x/7", "extra": [1, 2]},
      {"number": 8, "title": null}])",
                             "core-php");
  // ASSERT rather than EXPECT: the lines below dereference the result, which must not happen when
  // decoding failed.
  ASSERT_TRUE(issues) << issues.error().text();
  ASSERT_EQ(issues->size(), 2u);
  const auto& a = (*issues)[0];
  EXPECT_EQ(a.Number, 7);
  EXPECT_EQ(a.Title, "Crash");
  EXPECT_EQ(a.State, "OPEN");
  EXPECT_EQ(a.CreatedAt.Seconds, at(2024, 5, 1, 10).Seconds);
  EXPECT_EQ(a.Author.Login, "ann");
  ASSERT_EQ(a.Assignees.size(), 2u);
  EXPECT_EQ(a.Assignees[1].Login, "cy");
  ASSERT_EQ(a.Labels.size(), 1u);
  EXPECT_EQ(a.Labels[0].Name, "bug");
  EXPECT_EQ(a.URL, "https://x/7");
  EXPECT_EQ(a.RepoName, "core-php");
  const auto& b = (*issues)[1];
  EXPECT_EQ(b.Number, 8);
  EXPECT_EQ(b.Title, "");
  EXPECT_TRUE(b.Labels.empty());
  EXPECT_EQ(b.RepoName, "core-php");
}

// Each case spoils one thing and expects no list at all. In "number as text" the first record is
// good and the second bad, so a decoder that kept the good ones would fail here. 4e444 is valid
// JSON but far beyond the largest double, about 1.8e308.
TEST(Decode, BadAnswersFailTheWholeList) {
  struct Case {
    const char* desc;
    const char* json;
    const char* want;
  } cases[] = {
      {"empty", "", "unexpected end of JSON input"},
      {"cut short", "[{\"number\": 1", "unexpected end of JSON input"},
      {"not JSON", "no issues here", "invalid character"},
      {"an object", "{\"number\": 1}", "cannot unmarshal object"},
      {"number as text", "[{\"number\": 1}, {\"number\": \"2\"}]",
       "cannot unmarshal string into field GitHubIssue.number of type int"},
      {"labels as text", "[{\"labels\": \"bug\"}]",
       "cannot unmarshal string into field GitHubIssue.labels of type list"},
      {"nodes as an object", "[{\"assignees\": {\"nodes\": {}}}]",
       "cannot unmarshal object into field GitHubIssue.assignees.nodes of type list"},
      {"bad time", "[{\"createdAt\": \"yesterday\"}]", "parsing time"},
      {"number out of range", "[{\"number\": 4e444}]", "number overflow parsing '4e444'"},
  };
  for (const auto& c : cases) {
    auto r = DecodeIssues(c.json, "r");
    ASSERT_FALSE(r) << c.desc;
    // Only a fragment is looked for, so the rest of the message may change without breaking the
    // table.
    EXPECT_NE(r.error().text().find(c.want), std::string::npos)
        << c.desc << ": " << r.error().text();
  }
  // An empty list is a success with no records, unlike the empty text in the table; null, checked
  // at the end, reads the same way.
  EXPECT_TRUE(DecodeIssues("[]", "r")->empty());
  // gh's own plain lists for the connections are read as their nodes.
  auto plain =
      DecodeIssues(R"([{"labels": [{"name": "bug"}], "assignees": [{"login": "ann"}]}])", "r");
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ((*plain)[0].Labels[0].Name, "bug");
  EXPECT_EQ((*plain)[0].Assignees[0].Login, "ann");
  EXPECT_TRUE(DecodeIssues("null", "r")->empty());
}

TEST(DecodePRsAndRuns, Fields) {
  auto prs = DecodePRs(R"([{"number": 3, "isDraft": true, "reviewDecision": "APPROVED",
      "author": {"login": "ann"}, "reviews": {"nodes": [{"state": "APPROVED", "author": {"login": "bob"}}]}}])",
                       "api");
  ASSERT_TRUE(prs) << prs.error().text();
  EXPECT_TRUE((*prs)[0].IsDraft);
  EXPECT_EQ((*prs)[0].ReviewDecision, "APPROVED");
  EXPECT_EQ((*prs)[0].Author.Login, "ann");
  ASSERT_EQ((*prs)[0].Reviews.size(), 1u);
  EXPECT_EQ((*prs)[0].Reviews[0].Author.Login, "bob");
  // Text is not accepted for a boolean, not even a word like "yes".
  EXPECT_FALSE(DecodePRs(R"([{"isDraft": "yes"}])", "api"));

  auto runs = DecodeWorkflowRuns(R"([{"name": "CI", "status": "completed", "conclusion": "success",
      "headBranch": "main", "updatedAt": "2024-05-01T10:00:00Z"}])",
                                 "web");
  ASSERT_TRUE(runs) << runs.error().text();
  EXPECT_EQ((*runs)[0].Conclusion, "success");
  EXPECT_EQ((*runs)[0].HeadBranch, "main");
  EXPECT_EQ((*runs)[0].UpdatedAt.Seconds, at(2024, 5, 1, 10).Seconds);
  // The run above has no createdAt, so the field must still hold kNoTime.
  EXPECT_EQ((*runs)[0].CreatedAt.Seconds, kNoTime.Seconds) << "missing";
  EXPECT_EQ((*runs)[0].RepoName, "web");
}

TEST(SortIssues, NewestFirst) {
  std::vector<GitHubIssue> v(3);
  v[0].Number = 1, v[0].CreatedAt = at(2024, 1, 1);
  v[1].Number = 2, v[1].CreatedAt = at(2024, 3, 1);
  v[2].Number = 3, v[2].CreatedAt = at(2024, 2, 1);
  SortIssues(v);
  EXPECT_EQ(v[0].Number, 2);
  EXPECT_EQ(v[1].Number, 3);
  EXPECT_EQ(v[2].Number, 1);
}

// The years 1600, 1650 and 9999 lie outside what 64-bit nanoseconds can hold, so a sort that
// converted to them would misplace records 2, 3 and 5.
TEST(SortIssues, TimesFarFromNowByInstant) {
  auto issues = DecodeIssues(R"([
      {"number": 1, "createdAt": "2024-05-01T10:00:00Z"},
      {"number": 2, "createdAt": "1600-01-01T00:00:00Z"},
      {"number": 3, "createdAt": "9999-12-31T23:59:59Z"},
      {"number": 4},
      {"number": 5, "createdAt": "1650-06-01T00:00:00Z"},
      {"number": 6, "createdAt": "2024-05-01T12:00:00.5+02:00"},
      {"number": 7, "createdAt": "2024-05-01T10:00:00.25Z"}])",
                             "r");
  ASSERT_TRUE(issues) << issues.error().text();
  SortIssues(*issues);
  std::vector<int64_t> order;
  for (const auto& i : *issues) order.push_back(i.Number);
  // 12:00:00.5+02:00 is 10:00:00.5Z, after 10:00:00.25Z; the missing time is
  // the oldest.
  EXPECT_EQ(order, (std::vector<int64_t>{3, 6, 7, 1, 5, 2, 4}));
}

// Records 3 (February) and 2 (January) wait for review and lead; 5 (June), 1 (May) and 4 (April)
// follow, although all three are newer.
TEST(SortPRs, WaitingFirstThenNewest) {
  auto pr = [](int n, const char* decision, Time t) {
    GitHubPR p;
    p.Number = n, p.ReviewDecision = decision, p.CreatedAt = t;
    return p;
  };
  std::vector<GitHubPR> v = {
      pr(1, "APPROVED", at(2024, 5, 1)),        pr(2, "", at(2024, 1, 1)),
      pr(3, "REVIEW_REQUIRED", at(2024, 2, 1)), pr(4, "CHANGES_REQUESTED", at(2024, 4, 1)),
      pr(5, "SOMETHING_ELSE", at(2024, 6, 1)),
  };
  SortPRs(v);
  std::vector<int64_t> order;
  for (auto& p : v) order.push_back(p.Number);
  // An unknown decision is not waiting, so it sorts among the reviewed ones.
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 5, 1, 4}));
  // Pending takes in 2, 3 and 5, one more than the waiting group of the sort: the two rules differ
  // on unknown decisions.
  auto c = CountPRs(v);
  // ...but it counts as pending.
  EXPECT_EQ(c.pending, 3);
  EXPECT_EQ(c.approved, 1);
  EXPECT_EQ(c.changes, 1);
}

// Eight runs, five counted. An empty conclusion with the status "waiting" is not pending, and
// "cancelled" and "skipped" are neither passing nor failing.
TEST(CountRuns, ConclusionThenStatus) {
  auto run = [](const char* conclusion, const char* status) {
    WorkflowRun r;
    r.Conclusion = conclusion, r.Status = status;
    return r;
  };
  auto c =
      CountRuns({run("success", "completed"), run("failure", "completed"),
                 run("failure", "completed"), run("", "in_progress"), run("", "queued"),
                 run("", "waiting"), run("cancelled", "completed"), run("skipped", "completed")});
  EXPECT_EQ(c.passing, 1);
  EXPECT_EQ(c.failing, 2);
  EXPECT_EQ(c.pending, 2);
}

}  // namespace
}  // namespace nolk::dashboard
