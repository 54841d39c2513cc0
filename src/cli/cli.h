// The command-line framework: a tree of commands, each with flags and an
// optional action, dispatched over the process arguments.
//
//   nolk::cli::App app("nolk", "CLI for ...", "0.1.0");
//   auto& work = app.Root().AddCommand("work", "Show status");
//   auto opts = std::make_shared<WorkFlags>();
//   work.StringFlag("registry", "Path to repos.yaml", &opts->registry);
//   work.BoolFlag("status", "Show status only", &opts->status);
//   work.Action([opts, &work] { return runWork(*opts, work.Args()); });
//   return app.Run(args);
//
// Flags take one or two dashes and may stand anywhere among the words; a
// boolean takes a value only after "="; a lone "--" is dropped; every command
// has the flag "help". Bad flags give
// "Error: <why>\nSee '<command path> --help' for usage".
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.h"

namespace nolk::cli {

using ActionFn = std::function<Status()>;

class Command {
 public:
  Command(std::string name, std::string short_desc, Command* parent);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a sub-command; help lists them in the order added. The reference
  // stays valid for the life of the tree.
  Command& AddCommand(std::string name, std::string short_desc);
  Command& LongDescription(std::string text);
  Command& Action(ActionFn fn);

  // Flags bound to variables. The variable's value at registration is the
  // default; help shows it when it is not the zero value.
  Command& StringFlag(std::string name, std::string desc, std::string* var);
  Command& BoolFlag(std::string name, std::string desc, bool* var);
  Command& IntFlag(std::string name, std::string desc, int* var);
  // Each occurrence adds one value.
  Command& StringsFlag(std::string name, std::string desc, std::vector<std::string>* var);

  // The positional words of the last run, in order.
  const std::vector<std::string>& Args() const { return args_; }

  const std::string& name() const { return name_; }
  const std::string& short_description() const { return short_; }
  // The names from the root down, joined by one blank ("nolk dev api").
  std::string Path() const;
  Command* Find(const std::string& name) const;
  const std::deque<Command>& subcommands() const { return subs_; }

  // Dispatches over the words (see cli.cpp); help goes to out.
  Status Run(const std::vector<std::string>& words, std::ostream& out);
  // Writes this command's help.
  void PrintHelp(std::ostream& out) const;

  struct Flag;

 private:
  friend class App;
  Status parseFlags(const std::vector<std::string>& words, bool* help);
  Flag& addFlag(std::string name, std::string desc);
  const Command& root() const;

  std::string name_, short_, long_;
  Command* parent_ = nullptr;
  std::deque<Command> subs_;
  std::vector<std::unique_ptr<Flag>> flags_;
  ActionFn action_;
  bool help_ = false;
  std::vector<std::string> args_;
  // Set on the root only.
  std::string app_version_;
};

// The process's own argument words, argv[0] first, as main received them.
// A few commands read their subject from these rather than from the parser.
void SetProcessArguments(int argc, const char* const* argv);
const std::vector<std::string>& ProcessArguments();

// Example lines for a long description: "  ", the command, blanks to one
// column two past the longest command, "# " and the comment; the lines are
// joined by "\n" with none after the last.
std::string Examples(const std::vector<std::pair<std::string, std::string>>& lines);

class App {
 public:
  App(std::string name, std::string description, std::string version);
  Command& Root() { return root_; }
  // Runs the tree over the words (the process arguments without argv[0]).
  Status Run(const std::vector<std::string>& words, std::ostream& out);
  Status Run(const std::vector<std::string>& words);

 private:
  Command root_;
};

}  // namespace nolk::cli
