/*
 * Commands form a tree in which flags hold pointers to their callers' variables, and a run walks
 * down that tree. While the first remaining word names a child, Run hands the rest of the words to
 * it. The command where this stops parses its words, writing flag values straight through the
 * pointers and keeping the others as positional words. Help then wins over the action, and a
 * command without an action prints its help. Registration must come before the run, and the bound
 * variables must outlive it.
 */
#include "cli/cli.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

namespace nolk::cli {

enum class FlagKind { kString, kBool, kInt, kStrings };

// The kind decides which one of the four pointers is set. The other three stay null, so code must
// switch on kind before it dereferences one.
struct Command::Flag {
  std::string name, desc;
  FlagKind kind = FlagKind::kBool;
  std::string* s = nullptr;
  bool* b = nullptr;
  int* i = nullptr;
  std::vector<std::string>* list = nullptr;
  std::string default_text;  // as help shows it, "" for the zero value
  bool seen = false;         // a repeatable flag's first occurrence replaces the default
};

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Go's strconv.ParseBool.
std::optional<bool> parseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

// Whole numbers as Go's flag package reads them: an optional sign, then
// decimal, or 0x / 0o / 0b / leading-0 octal, with "_" between digits.
std::optional<int> parseInt(const std::string& v) {
  std::string s;
  for (char c : v) {
    if (c != '_') s += c;
  }
  // The emptiness test must come first: front() and back() are undefined on an empty string.
  if (s.empty() || v.front() == '_' || v.back() == '_') return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  int base = 10;
  // A lone "0" stays decimal. "010" goes to base 8 and reads "10", giving 8; "-0x10" skips the
  // sign and prefix and gives -16.
  if (s.size() - i > 1 && s[i] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
    if (p == 'x') { base = 16; i += 2; }
    else if (p == 'o') { base = 8; i += 2; }
    else if (p == 'b') { base = 2; i += 2; }
    else { base = 8; i += 1; }
  }
  // A sign or prefix with no digits after it, such as "+" or "0x", is refused.
  if (i >= s.size()) return std::nullopt;
  long long val = 0;
  for (; i < s.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    // 99 is above every base, so other characters fail the test below, as does "a" (10) in base
    // 10.
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 99;
    if (d >= base) return std::nullopt;
    val = val * base + d;
    // Stopping here keeps val far from overflowing long long. The one extra step past INT_MAX lets
    // "-2147483648" through; the final range check refuses the same number without its minus.
    if (val > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (neg) val = -val;
  if (val > INT_MAX || val < INT_MIN) return std::nullopt;
  return static_cast<int>(val);
}

Error flagError(const std::string& why, const std::string& path) {
  return Error(fmt::format("Error: {}\nSee '{} --help' for usage", why, path));
}

}  // namespace

Command::Command(std::string name, std::string short_desc, Command* parent)
    : name_(std::move(name)), short_(std::move(short_desc)), parent_(parent) {
  // Path() reads name_ and parent_, which the initialiser list has already set; the name parameter
  // itself has been moved from by now.
  BoolFlag("help", "Get help on the '" + lower(Path()) + "' command.", &help_);
}

// Defined here because destroying flags_ needs the full Flag type, which the header only declares.
Command::~Command() = default;

Command& Command::AddCommand(std::string name, std::string short_desc) {
  // Commands can't be copied or moved, so the child is built in place. A deque keeps earlier
  // elements where they are, and the parent_ pointers of grandchildren rely on that.
  return subs_.emplace_back(std::move(name), std::move(short_desc), this);
}

Command& Command::LongDescription(std::string text) {
  long_ = std::move(text);
  return *this;
}

Command& Command::Action(ActionFn fn) {
  action_ = std::move(fn);
  return *this;
}

// The Flag lives on the heap, so the returned reference survives growth of flags_, until the same
// name is registered again.
Command::Flag& Command::addFlag(std::string name, std::string desc) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->desc = std::move(desc);
  // A later registration of the same name replaces the earlier one.
  flags_.erase(std::remove_if(flags_.begin(), flags_.end(),
                              [&](const auto& g) { return g->name == f->name; }),
               flags_.end());
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Command& Command::StringFlag(std::string name, std::string desc, std::string* var) {
  Flag& f = addFlag(std::move(name), std::move(desc));
  f.kind = FlagKind::kString;
  f.s = var;
  // The default is turned into text now, because parsing later overwrites the variable that holds
  // it.
  if (!var->empty()) f.default_text = fmt::format("\"{}\"", *var);
  return *this;
}

Command& Command::BoolFlag(std::string name, std::string desc, bool* var) {
  Flag& f = addFlag(std::move(name), std::move(desc));
  f.kind = FlagKind::kBool;
  f.b = var;
  if (*var) f.default_text = "true";
  return *this;
}

Command& Command::IntFlag(std::string name, std::string desc, int* var) {
  Flag& f = addFlag(std::move(name), std::move(desc));
  f.kind = FlagKind::kInt;
  f.i = var;
  if (*var != 0) f.default_text = std::to_string(*var);
  return *this;
}

Command& Command::StringsFlag(std::string name, std::string desc, std::vector<std::string>* var) {
  Flag& f = addFlag(std::move(name), std::move(desc));
  f.kind = FlagKind::kStrings;
  f.list = var;
  if (!var->empty()) {
    std::string joined;
    // The separator goes before each value but the first: "a" and "b" are shown as [a b].
    for (const auto& v : *var) joined += (joined.empty() ? "" : " ") + v;
    f.default_text = "[" + joined + "]";
  }
  return *this;
}

std::string Command::Path() const {
  if (parent_ == nullptr) return name_;
  return parent_->Path() + " " + name_;
}

// Looks at direct children only, by exact and case-sensitive name. Null tells Run that the word is
// not a command.
Command* Command::Find(const std::string& name) const {
  for (const auto& c : subs_) {
    if (c.name_ == name) return const_cast<Command*>(&c);
  }
  return nullptr;
}

const Command& Command::root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Status Command::parseFlags(const std::vector<std::string>& words, bool* help) {
  args_.clear();
  // With seen reset, a repeatable flag starts its list afresh on each parse.
  for (auto& f : flags_) f->seen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") continue;
    // A lone "-" and an empty word are positional. A negative number such as "-5" is read as a
    // flag unless it follows a flag that takes a value.
    if (w.size() < 2 || w[0] != '-') {
      args_.push_back(w);
      continue;
    }
    size_t dashes = w[1] == '-' ? 2 : 1;
    std::string name = w.substr(dashes);
    // "---x" leaves "-x" here and "-=v" leaves "=v"; neither is a flag name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return flagError("bad flag syntax: " + w, Path());
    }
    // An empty optional means no "=" was given, while "-registry=" holds an empty string and takes
    // no further word.
    std::optional<std::string> value;
    // Only the first "=" splits, so "-registry=b=c" gives the value "b=c".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    Flag* flag = nullptr;
    for (auto& f : flags_) {
      if (f->name == name) flag = f.get();
    }
    if (flag == nullptr) return flagError("flag provided but not defined: -" + name, Path());
    // Booleans are settled before a following word can be taken as a value, so "--status false"
    // sets true and leaves "false" positional.
    if (flag->kind == FlagKind::kBool) {
      bool v = true;
      if (value) {
        auto b = parseBool(*value);
        if (!b) {
          return flagError(fmt::format("invalid boolean value \"{}\" for -{}: parse error", *value, name),
                           Path());
        }
        v = *b;
      }
      *flag->b = v;
      continue;
    }
    if (!value) {
      if (i + 1 >= words.size()) return flagError("flag needs an argument: -" + name, Path());
      // The next word is taken whatever it looks like, even "-x" or "--". Advancing i keeps it
      // from being read again as a word of its own.
      value = words[++i];
    }
    switch (flag->kind) {
      case FlagKind::kString: *flag->s = *value; break;
      case FlagKind::kInt: {
        auto n = parseInt(*value);
        if (!n) {
          return flagError(
              fmt::format("invalid value \"{}\" for flag -{}: parse error", *value, name), Path());
        }
        *flag->i = *n;
        break;
      }
      case FlagKind::kStrings:
        // With a default of [a], "--target b --target c" gives [b c]: the first occurrence clears
        // the list, the second only appends.
        if (!flag->seen) flag->list->clear();
        flag->list->push_back(*value);
        break;
      case FlagKind::kBool: break;
    }
    flag->seen = true;
  }
  *help = help_;
  return Ok();
}

Status Command::Run(const std::vector<std::string>& words, std::ostream& out) {
  if (!words.empty()) {
    if (Command* sub = Find(words[0])) {
      return sub->Run(std::vector<std::string>(words.begin() + 1, words.end()), out);
    }
  }
  // parseFlags is skipped when there are no words, so the words of an earlier run are cleared
  // here.
  args_.clear();
  if (!words.empty()) {
    bool help = false;
    // Flags are parsed before help is considered, so a bad flag next to "--help" still gives the
    // error.
    if (auto st = parseFlags(words, &help); !st) return st;
    if (help) {
      PrintHelp(out);
      return Ok();
    }
  }
  if (action_) return action_();
  PrintHelp(out);
  return Ok();
}

void Command::PrintHelp(std::ostream& out) const {
  const Command& r = root();
  std::string text = r.name_;
  if (!r.app_version_.empty()) text += " " + r.app_version_;
  text += " - " + r.short_ + "\n\n";
  if (parent_ != nullptr) {
    text += Path();
    if (!short_.empty()) text += " - " + short_;
    text += "\n";
  }
  if (!long_.empty()) text += long_ + "\n\n";
  if (!subs_.empty()) {
    text += "Available commands:\n\n";
    size_t longest = 0;
    for (const auto& c : subs_) longest = std::max(longest, c.name_.size());
    for (const auto& c : subs_) {
      // The column starts three blanks after the longest name: beside "install" (7), "list" gets 7
      // + 3 - 4 = 6 blanks.
      text += "   " + c.name_ + std::string(longest + 3 - c.name_.size(), ' ') + c.short_ + " \n";
    }
    text += "\n";
  }
  text += "Flags:\n\n";
  // Sorting pointers gives help in name order and leaves flags_ as registered.
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(f.get());
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    text += "  -" + f->name;
    switch (f->kind) {
      case FlagKind::kString: text += " string"; break;
      case FlagKind::kInt: text += " int"; break;
      case FlagKind::kStrings: text += " value"; break;
      case FlagKind::kBool: break;
    }
    text += "\n    \t" + f->desc;
    if (!f->default_text.empty()) text += " (default " + f->default_text + ")";
    text += "\n";
  }
  text += "\n";
  out << text;
}

namespace {
std::vector<std::string>& processArguments() {
  // A local static is built on first call, so use during static initialisation elsewhere is in
  // order too.
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
  processArguments().assign(argv, argv + argc);
}

const std::vector<std::string>& ProcessArguments() { return processArguments(); }

std::string Examples(const std::vector<std::pair<std::string, std::string>>& lines) {
  size_t width = 0;
  for (const auto& [cmd, _] : lines) width = std::max(width, cmd.size());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    // width is the maximum, so the count can't fall below 2: with commands of 12 and 18 characters
    // the shorter gets 18 + 2 - 12 = 8 blanks.
    out += "  " + lines[i].first + std::string(width + 2 - lines[i].first.size(), ' ') + "# " +
           lines[i].second;
  }
  return out;
}

App::App(std::string name, std::string description, std::string version)
    : root_(std::move(name), std::move(description), nullptr) {
  root_.app_version_ = std::move(version);
}

Status App::Run(const std::vector<std::string>& words, std::ostream& out) {
  return root_.Run(words, out);
}

Status App::Run(const std::vector<std::string>& words) { return Run(words, std::cout); }

}  // namespace nolk::cli
