/*
 * Checks the rules with plain values, mostly as tables of input and expected result, with no
 * server, repository or fixture needed.
 */
#include "agentic/rules.h"

#include <gtest/gtest.h>

namespace nolk::agentic {
namespace {

TEST(Rules, TaskIDStandsRightAfterTheWord) {
  struct Case {
    const char* desc;
    std::vector<std::string> args;
    const char* word;
    const char* want;
  } cases[] = {
      {"id after the word", {"nolk", "dev", "task", "abc", "--claim"}, "task", "abc"},
      {"a flag first hides the id", {"nolk", "dev", "task", "--claim", "abc"}, "task", ""},
      {"the word last", {"nolk", "dev", "task"}, "task", ""},
      {"an empty next element is the id", {"nolk", "task", ""}, "task", ""},
      {"a later occurrence", {"nolk", "task", "-x", "task", "t2"}, "task", "t2"},
      {"another command's word", {"nolk", "dev", "task:update", "abc"}, "task", ""},
      {"the program path counts", {"task", "abc"}, "task", "abc"},
  };
  // An id that is empty and an id that was not found both come back as "", so two of these cases
  // look alike in their result.
  for (const auto& c : cases) EXPECT_EQ(taskIDFromArgs(c.args, c.word), c.want) << c.desc;
}

TEST(Rules, UnknownPriorityRanksAsCritical) {
  // The four tasks start in reverse order and have the distinct ranks 3, 2, 1 and 0. Equal ranks
  // would make the expected order unreliable, as the sort is not stable.
  std::vector<Task> tasks(4);
  tasks[0].ID = "l", tasks[0].Priority = "low";
  tasks[1].ID = "m", tasks[1].Priority = "medium";
  tasks[2].ID = "h", tasks[2].Priority = "high";
  tasks[3].ID = "u", tasks[3].Priority = "urgent";
  sortByPriority(tasks);
  std::vector<std::string> order;
  for (const auto& t : tasks) order.push_back(t.ID);
  EXPECT_EQ(order, (std::vector<std::string>{"u", "h", "m", "l"}));
  EXPECT_EQ(priorityRank("critical"), 0);
  // Capitalised "High" matches no known value, so it gets 0 and not 1.
  EXPECT_EQ(priorityRank("High"), 0) << "the comparison is exact";
}

// "ui" matches nothing and the search moves on to "Documentation", while in "Bug", "docs" the
// first label settles the type.
TEST(Rules, CommitTypeFromTheFirstMatchingLabel) {
  struct Case {
    std::vector<std::string> labels;
    const char* want;
  } cases[] = {
      {{}, "feat"},
      {{"Bug", "docs"}, "fix"},
      {{"ui", "Documentation"}, "docs"},
      {{"REFACTORING"}, "refactor"},
      {{"testing"}, "test"},
      {{"ci"}, "ci"},
      {{"build"}, "build"},
      {{"performance"}, "perf"},
      {{"style"}, "style"},
      {{"chore "}, "feat"},  // lower-cased, not trimmed
      {{"chore"}, "chore"},
  };
  for (const auto& c : cases) EXPECT_EQ(inferCommitType(c.labels), c.want) << c.want;
  EXPECT_EQ(commitSubject({"Bug"}, "auth", "login flow"), "fix(auth): login flow");
  EXPECT_EQ(commitSubject({}, "", "second"), "feat: second");
}

}  // namespace
}  // namespace nolk::agentic
