/*
 * These tests drive the framework through App::Run on a small command tree and compare what comes
 * out: bound variables, positional words, error text and the exact help text. The tree counts
 * action calls, which separates a run that acted from one that printed help or failed. Help goes
 * to a string stream, so layout is checked down to trailing blanks. Cases build their own tree,
 * because a run writes into the variables bound to it.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nolk::cli {
namespace {

// A small tree with every flag kind, the way families register.
struct Tree {
  App app{"nolk", "CLI for testing", "0.1.0"};
  std::string registry, dir;
  // keep starts true so that help has a default to show; the other flags start at their zero
  // values and show none.
  bool add = false, status = false, keep = true;
  int count = 0;
  std::vector<std::string> targets;
  std::vector<std::string> args;
  int ran = 0;
  std::ostringstream out;

  // The flags point at members and the actions capture this, so a Tree has to stay where it was
  // built. Its App member already rules out copying.
  Tree() {
    auto& work = app.Root().AddCommand("work", "Show repository status");
    work.StringFlag("registry", "Path to repos.yaml", &registry);
    work.BoolFlag("status", "Show status only", &status);
    work.IntFlag("count", "How many", &count);
    work.StringsFlag("target", "Target (repeatable)", &targets);
    work.BoolFlag("keep", "Keep going", &keep);
    work.Action([this, &work] {
      ++ran;
      // Args() belongs to the command and changes with its next run, so the action takes a copy
      // for the test to compare.
      args = work.Args();
      return Ok();
    });
    auto& pkg = app.Root().AddCommand("pkg", "Package management");
    auto& install = pkg.AddCommand("install", "Install a package");
    install.StringFlag("dir", "Target folder", &dir);
    install.BoolFlag("add", "Add to repos.yaml", &add);
    install.Action([this, &install] {
      ++ran;
      args = install.Args();
      return Ok();
    });
    // With no action of its own, "list" would print help when run, as "pkg" does.
    pkg.AddCommand("list", "List packages");
  }
  Status run(std::vector<std::string> words) { return app.Run(words, out); }
};

// The expected fields follow the words in each row. Rows with "" or 0 also show that flags not
// named keep their starting values.
TEST(Flags, ParseTable) {
  struct Case {
    std::string desc;
    std::vector<std::string> words;
    std::string registry;
    bool status;
    int count;
    std::vector<std::string> targets;
    std::vector<std::string> args;
  } cases[] = {
      {"two dashes and one dash", {"work", "--registry", "a", "-status"}, "a", true, 0, {}, {}},
      {"value after =", {"work", "-registry=b=c"}, "b=c", false, 0, {}, {}},
      {"value that begins with a dash", {"work", "--registry", "-x"}, "-x", false, 0, {}, {}},
      {"bool followed by false stays true", {"work", "--status", "false"}, "", true, 0, {}, {"false"}},
      {"bool with =false", {"work", "--status=false"}, "", false, 0, {}, {}},
      {"positional words anywhere", {"work", "a", "--count", "3", "b", "-", "c"}, "", false, 3, {}, {"a", "b", "-", "c"}},
      {"lone -- dropped, flags go on", {"work", "--", "--status", "x"}, "", true, 0, {}, {"x"}},
      {"repeatable keeps order", {"work", "--target", "linux/amd64", "-target=darwin/arm64"}, "", false, 0, {"linux/amd64", "darwin/arm64"}, {}},
      {"last value wins", {"work", "--registry", "a", "--registry", "b"}, "b", false, 0, {}, {}},
      {"negative and hex integers", {"work", "--count", "-0x10"}, "", false, -16, {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh tree per case, or values set by one row would still stand in the next.
    Tree t;
    auto st = t.run(c.words);
    // The assertion ends the test here on failure; its message reads st.error(), which is
    // evaluated only when there is an error.
    ASSERT_TRUE(st.has_value()) << c.desc << ": " << st.error().text();
    EXPECT_EQ(t.ran, 1) << c.desc;
    EXPECT_EQ(t.registry, c.registry) << c.desc;
    EXPECT_EQ(t.status, c.status) << c.desc;
    EXPECT_EQ(t.count, c.count) << c.desc;
    EXPECT_EQ(t.targets, c.targets) << c.desc;
    EXPECT_EQ(t.args, c.args) << c.desc;
  }
}

// In the first call the positional word leads, in the second it ends the line. "x" directly
// follows "--dir" in both, so it is taken as the value and never lands in args.
TEST(Flags, SameResultWhateverTheOrder) {
  Tree a, b;
  ASSERT_TRUE(a.run({"pkg", "install", "org/repo", "--dir", "x", "--add"}).has_value());
  ASSERT_TRUE(b.run({"pkg", "install", "--add", "--dir", "x", "org/repo"}).has_value());
  EXPECT_EQ(a.dir, "x");
  EXPECT_EQ(b.dir, "x");
  EXPECT_TRUE(a.add && b.add);
  EXPECT_EQ(a.args, std::vector<std::string>{"org/repo"});
  EXPECT_EQ(b.args, a.args);
}

// Messages name the flag with one dash however it was typed, and the hint gives the full path of
// the command that parsed. "-h" fails because only "help" is registered.
TEST(Flags, ErrorsTable) {
  struct Case { std::vector<std::string> words; std::string want; } cases[] = {
      {{"work", "-h"}, "Error: flag provided but not defined: -h\nSee 'nolk work --help' for usage"},
      {{"work", "--nope=1"}, "Error: flag provided but not defined: -nope\nSee 'nolk work --help' for usage"},
      {{"work", "--registry"}, "Error: flag needs an argument: -registry\nSee 'nolk work --help' for usage"},
      {{"work", "--count", "ten"}, "Error: invalid value \"ten\" for flag -count: parse error\nSee 'nolk work --help' for usage"},
      {{"work", "--status=maybe"}, "Error: invalid boolean value \"maybe\" for -status: parse error\nSee 'nolk work --help' for usage"},
      {{"pkg", "install", "-x"}, "Error: flag provided but not defined: -x\nSee 'nolk pkg install --help' for usage"},
      {{"work", "---x"}, "Error: bad flag syntax: ---x\nSee 'nolk work --help' for usage"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto st = t.run(c.words);
    ASSERT_FALSE(st.has_value()) << c.want;
    EXPECT_EQ(st.error().text(), c.want);
    // Parsing fails before the action is reached, so nothing has run.
    EXPECT_EQ(t.ran, 0);
    EXPECT_EQ(t.out.str(), "") << "the parser prints nothing";
  }
}

// The flags were registered as registry, status, count, target, keep; the expected text has them
// by name, with the built-in help among them.
TEST(Dispatch, HelpInsteadOfAction) {
  for (auto flag : {"--help", "-help"}) {
    Tree t;
    ASSERT_TRUE(t.run({"work", flag}).has_value());
    EXPECT_EQ(t.ran, 0);
    EXPECT_EQ(t.out.str(),
              "nolk 0.1.0 - CLI for testing\n"
              "\n"
              "nolk work - Show repository status\n"
              "Flags:\n"
              "\n"
              "  -count int\n"
              "    \tHow many\n"
              "  -help\n"
              "    \tGet help on the 'nolk work' command.\n"
              "  -keep\n"
              "    \tKeep going (default true)\n"
              "  -registry string\n"
              "    \tPath to repos.yaml\n"
              "  -status\n"
              "    \tShow status only\n"
              "  -target value\n"
              "    \tTarget (repeatable)\n"
              "\n");
  }
}

TEST(Dispatch, GroupsPrintHelp) {
  const std::string pkg_help =
      "nolk 0.1.0 - CLI for testing\n"
      "\n"
      "nolk pkg - Package management\n"
      "Available commands:\n"
      "\n"
      "   install   Install a package \n"
      "   list      List packages \n"
      "\n"
      "Flags:\n"
      "\n"
      "  -help\n"
      "    \tGet help on the 'nolk pkg' command.\n"
      "\n";
  // "nothing" names no child of "pkg", so it becomes a positional word of the group, which has no
  // action and prints its help with success. The first element spells out its type to fix the type
  // of the whole list.
  for (std::vector<std::string> words : {std::vector<std::string>{"pkg"}, {"pkg", "nothing"}}) {
    Tree t;
    ASSERT_TRUE(t.run(words).has_value());
    EXPECT_EQ(t.out.str(), pkg_help);
  }
  Tree t;
  // With no words the root itself runs. Its help has no path line, since the heading already names
  // it, and lists "work" before "pkg" as they were added, not by name.
  ASSERT_TRUE(t.run({}).has_value());
  EXPECT_EQ(t.out.str(),
            "nolk 0.1.0 - CLI for testing\n"
            "\n"
            "Available commands:\n"
            "\n"
            "   work   Show repository status \n"
            "   pkg    Package management \n"
            "\n"
            "Flags:\n"
            "\n"
            "  -help\n"
            "    \tGet help on the 'nolk' command.\n"
            "\n");
}

TEST(Dispatch, LongDescriptionAndActionError) {
  // An empty version drops out of the heading together with its blank, leaving "nolk - d".
  App app("nolk", "d", "");
  auto& c = app.Root().AddCommand("x", "short");
  c.LongDescription("Longer text.");
  c.Action([] { return Status(Errorf("boom")); });
  std::ostringstream out;
  // The action would fail, so success here shows that help ran in its place.
  auto st = app.Run({"x", "--help"}, out);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(out.str(), "nolk - d\n\nnolk x - short\nLonger text.\n\nFlags:\n\n  -help\n    \tGet help on the 'nolk x' command.\n\n");
  auto err = app.Run({"x"}, out);
  ASSERT_FALSE(err.has_value());
  // An action's error comes back unchanged, without the usage hint that flag errors carry.
  EXPECT_EQ(err.error().text(), "boom");
}

// "pkg" is a command at the root, but after "work" it is looked up only among the children of
// "work". There are none, so it is positional.
TEST(Dispatch, SubcommandNameOnlyAsFirstWord) {
  Tree t;
  ASSERT_TRUE(t.run({"work", "pkg"}).has_value());
  EXPECT_EQ(t.ran, 1);
  EXPECT_EQ(t.args, std::vector<std::string>{"pkg"});
}

TEST(Examples, CommentsInOneColumn) {
  struct Case {
    const char* desc;
    std::vector<std::pair<std::string, std::string>> lines;
    std::string want;
  } cases[] = {
      {"none", {}, ""},
      {"one", {{"nolk php fmt", "Check"}}, "  nolk php fmt  # Check"},
      {"two past the longest, no line end after the last",
       {{"nolk php fmt", "Check"}, {"nolk php fmt --fix", "Fix"}},
       "  nolk php fmt        # Check\n  nolk php fmt --fix  # Fix"},
  };
  // In the last row the longest command has 18 characters and the other 12, so they get 2 and 8
  // blanks before "#".
  for (const auto& c : cases) EXPECT_EQ(Examples(c.lines), c.want) << c.desc;
}

}  // namespace
}  // namespace nolk::cli
