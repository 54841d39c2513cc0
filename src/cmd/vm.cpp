// The vm family: run LinuxKit images or templates as local VMs, list, stop,
// read their logs, run commands in them, and look at the templates.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/age.h"
#include "base/paths.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "container/linuxkit.h"
#include "container/manager.h"
#include "container/templates.h"
#include "proc/proc.h"
#include "term/palette.h"

namespace nolk::cmd {

// Shared with the tests of this family.
std::map<std::string, std::string> ParseVarFlags(const std::vector<std::string>& values);
// Defined outside the unnamed namespace, which is closed and reopened around it below, so that
// other source files can link to it.
std::string formatDuration(std::chrono::system_clock::duration span);

namespace {

using container::Container;
using container::LinuxKitManager;
using container::RunOptions;
using namespace term;

// The values of vm run's flags. Zero or an empty string means the flag was not given and is passed
// on as it stands; templ and vars matter just for a run from a template.
struct RunFlags {
  std::string name;
  bool detach = false;
  int memory = 0;
  int cpus = 0;
  int sshPort = 0;
  std::string templ;
  std::vector<std::string> vars;
};

// Characters as printed: escape bytes count, a UTF-8 sequence counts once.
size_t cellWidth(const std::string& s) {
  // A byte of the form 10xxxxxx continues a sequence and is not counted: "é" is C3 A9, where C3
  // counts and A9 does not, so the result is 1.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Tab-separated lines as aligned columns: each column as wide as its widest
// cell plus two blanks; the last cell of a line is not padded.
std::string alignColumns(const std::vector<std::string>& lines) {
  // Two passes: the first splits the lines and finds the widths, the second pads, since a cell
  // can't be padded before the widest of its column is known.
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> widths;
  for (const auto& line : lines) {
    rows.push_back(base::Split(line, "\t"));
    const auto& r = rows.back();
    // The last cell of a line stays out of the widths, as nothing is aligned after it. Lines may
    // differ in their number of cells.
    for (size_t i = 0; i + 1 < r.size(); ++i) {
      if (widths.size() <= i) widths.resize(i + 1, 0);
      widths[i] = std::max(widths[i], cellWidth(r[i]));
    }
  }
  std::string out;
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) {
      out += r[i];
      // With cells "ID" and "abc12345" the width is 8, so "ID" gets 8 + 2 - 2 = 8 blanks and the
      // next column starts at 10. The unsigned subtraction can't wrap, because widths[i] is at
      // least the width of any cell padded here.
      if (i + 1 < r.size()) out.append(widths[i] + 2 - cellWidth(r[i]), ' ');
    }
    out += "\n";
  }
  return out;
}

// The common start of the commands that work on VMs: it adds the same context to a failure, so
// callers return the error as it is.
Result<std::unique_ptr<LinuxKitManager>> newManager() {
  auto m = container::NewLinuxKitManager();
  if (!m) return Wrap(m.error(), "failed to initialize container manager");
  return m;
}

// Looks the given ID up in the full list, stopped VMs included, so stop, logs and exec accept the
// same short forms. What MatchID returns is the ID the manager is then called with.
Result<std::string> resolveContainerID(LinuxKitManager& m, const std::string& partial) {
  auto all = m.List({});
  if (!all) return all.error();
  return container::MatchID(*all, partial);
}

void printLabel(const Style& style, const std::string& label, const std::string& value) {
  std::cout << style.Render(label) << " " << value << "\n";
}

Status runContainer(const std::string& image, const RunFlags& f) {
  auto m = newManager();
  if (!m) return m.error();
  printLabel(dimStyle, "Image:", image);
  if (!f.name.empty()) printLabel(dimStyle, "Name:", f.name);
  printLabel(dimStyle, "Hypervisor:", (*m)->Hypervisor().Name());
  std::cout << "\n";
  // Flushed so the heading is visible before Run is entered, however long that takes.
  std::cout.flush();
  RunOptions opts{
      .Name = f.name, .Detach = f.detach, .Memory = f.memory, .CPUs = f.cpus, .SSHPort = f.sshPort};
  auto c = (*m)->Run({}, image, opts);
  if (!c) return Wrap(c.error(), "failed to run container");
  return container::ReportRun(*c, f.detach, std::cout);
}

}  // namespace

// Turns KEY=VALUE entries into a map. Key and value are trimmed, then quotes around the value are
// removed; an entry with no "=" is skipped, and of two entries with the same key the later wins.
// So DOMAIN = "example.com" gives the key DOMAIN with the value example.com.
std::map<std::string, std::string> ParseVarFlags(const std::vector<std::string>& values) {
  std::map<std::string, std::string> vars;
  for (const auto& v : values) {
    // The first "=" divides, so later ones stay in the value: OPTS=a=b gives "a=b".
    auto eq = v.find('=');
    if (eq == std::string::npos) continue;
    std::string key = base::TrimSpace(v.substr(0, eq));
    std::string value = base::TrimSpace(v.substr(eq + 1));
    // Strips quotes of either kind from both ends, however many and whether or not they match;
    // those inside the value stay.
    size_t b = value.find_first_not_of("\"'");
    if (b == std::string::npos) {
      value.clear();
    } else {
      size_t e = value.find_last_not_of("\"'");
      // For abc in double quotes b is 1 and e is 3, so 3 characters are kept. e can't be npos
      // here, since b has already found a character that is no quote.
      value = value.substr(b, e - b + 1);
    }
    vars[key] = value;
  }
  return vars;
}

std::string formatDuration(std::chrono::system_clock::duration span) {
  return base::FormatAge(span, base::AgeFormat::kUnit);
}

namespace {

std::string styledStatus(const std::string& s) {
  if (s == container::StatusRunning) return successStyle.Render(s);
  if (s == container::StatusStopped) return dimStyle.Render(s);
  if (s == container::StatusError) return errorStyle.Render(s);
  return s;
}

// The manager lists VMs whatever their status; the filter is applied here. An empty list is a
// success, with a message that fits the filter.
Status listContainers(bool all) {
  auto m = newManager();
  if (!m) return m.error();
  auto list = (*m)->List({});
  if (!list) return Wrap(list.error(), "failed to list containers");
  std::vector<Container> shown;
  for (const auto& c : *list)
    if (all || c.Status == container::StatusRunning) shown.push_back(c);
  if (shown.empty()) {
    std::cout << (all ? "No containers" : "No running containers") << "\n";
    return Ok();
  }
  // Heading and rule are ordinary rows, so they count towards the column widths too.
  std::vector<std::string> lines = {"ID\tNAME\tIMAGE\tSTATUS\tSTARTED\tPID",
                                    "--\t----\t-----\t------\t-------\t---"};
  // Taken once, so that the ages in the table share one reference time.
  auto now = std::chrono::system_clock::now();
  for (const auto& c : shown) {
    // Keeps the end, where a path has its file name: from 40 bytes the last 27 remain behind
    // "...", 30 in total. Up to 30 bytes are shown whole.
    std::string image = c.Image.size() > 30 ? "..." + c.Image.substr(c.Image.size() - 27) : c.Image;
    lines.push_back(container::ShortID(c.ID) + "\t" + c.Name + "\t" + image + "\t" +
                    styledStatus(c.Status) + "\t" + formatDuration(now - c.StartedAt) + "\t" +
                    std::to_string(c.PID));
  }
  std::cout << alignColumns(lines);
  return Ok();
}

// Resolves the short ID before anything is printed, so an unknown one fails without a "Stopping:"
// line.
Status stopContainer(const std::string& partial) {
  auto m = newManager();
  if (!m) return m.error();
  auto id = resolveContainerID(**m, partial);
  if (!id) return id.error();
  printLabel(dimStyle, "Stopping:", container::ShortID(*id));
  std::cout.flush();
  if (auto st = (*m)->Stop({}, *id); !st) return Wrap(st.error(), "failed to stop container");
  std::cout << successStyle.Render("Stopped") << "\n";
  return Ok();
}

Status viewLogs(const std::string& partial, bool follow) {
  auto m = newManager();
  if (!m) return m.error();
  auto id = resolveContainerID(**m, partial);
  if (!id) return id.error();
  auto reader = (*m)->Logs({}, *id, follow);
  if (!reader) return Wrap(reader.error(), "failed to get logs");
  // CopyLog is given the descriptor itself, past the buffer of std::cout; what that still holds
  // must go out first to keep the order.
  std::cout.flush();
  return container::CopyLog(**reader, STDOUT_FILENO, "/dev/stdout");
}

// The words are the command with its arguments. The result of Exec is returned without added
// context, so the caller gets the status as it came.
Status execInContainer(const std::string& partial, const std::vector<std::string>& words) {
  auto m = newManager();
  if (!m) return m.error();
  auto id = resolveContainerID(**m, partial);
  if (!id) return id.error();
  return (*m)->Exec({}, *id, words);
}

// Limits a description to 60 bytes: one of 61 keeps its first 57 and gets "...".
std::string cutDescription(const std::string& d) {
  return d.size() > 60 ? d.substr(0, 57) + "..." : d;
}

Status listTemplates() {
  auto templates = container::ListTemplates();
  if (templates.empty()) {
    std::cout << "No templates available.\n";
    return Ok();
  }
  std::cout << repoNameStyle.Render("Available LinuxKit Templates") << "\n\n";
  std::vector<std::string> lines = {"NAME\tDESCRIPTION", "----\t-----------"};
  for (const auto& t : templates)
    lines.push_back(repoNameStyle.Render(t.Name) + "\t" + cutDescription(t.Description));
  std::cout << alignColumns(lines);
  std::cout << "\n";
  std::cout << "Show template: " << dimStyle.Render("nolk vm templates show <name>") << "\n";
  std::cout << "Show variables: " << dimStyle.Render("nolk vm templates vars <name>") << "\n";
  std::cout << "Run from template: "
            << dimStyle.Render("nolk vm run --template <name> --var SSH_KEY=\"...\"") << "\n";
  return Ok();
}

Status showTemplate(const std::string& name) {
  auto text = container::GetTemplate(name);
  if (!text) return text.error();
  std::cout << dimStyle.Render("Template:") << " " << repoNameStyle.Render(name) << "\n\n";
  std::cout << *text << "\n";
  return Ok();
}

Status showTemplateVars(const std::string& name) {
  auto text = container::GetTemplate(name);
  if (!text) return text.error();
  // By the syntax in the help text, ${SSH_KEY} lands in Required and ${MEMORY:-1024} in Defaults,
  // shown as "${MEMORY} = 1024".
  auto vars = container::ExtractVariables(*text);
  std::cout << dimStyle.Render("Template:") << " " << repoNameStyle.Render(name) << "\n\n";
  if (!vars.Required.empty()) {
    std::cout << errorStyle.Render("Required Variables (no default):") << "\n";
    for (const auto& n : vars.Required)
      std::cout << "  " << varStyle.Render("${" + n + "}") << "\n";
    std::cout << "\n";
  }
  if (!vars.Defaults.empty()) {
    std::cout << successStyle.Render("Optional Variables (with defaults):") << "\n";
    for (const auto& [n, d] : vars.Defaults)
      std::cout << "  " << varStyle.Render("${" + n + "}") << " = " << defaultStyle.Render(d)
                << "\n";
    std::cout << "\n";
  }
  if (vars.Required.empty() && vars.Defaults.empty())
    std::cout << "No variables in this template.\n";
  return Ok();
}

void addVMRunCommand(cli::Command& vm) {
  auto f = std::make_shared<RunFlags>();
  auto& run = vm.AddCommand("run", "Run a LinuxKit image or template");
  run.LongDescription(
      "Runs a LinuxKit image as a VM using the available hypervisor.\n"
      "\n"
      "Supported image formats: .iso, .qcow2, .vmdk, .raw\n"
      "\n"
      "You can also run from a template using --template, which will build and run\n"
      "the image automatically. Use --var to set template variables.\n"
      "\n"
      "Examples:\n"
      "  nolk vm run image.iso\n"
      "  nolk vm run -d image.qcow2\n"
      "  nolk vm run --name myvm --memory 2048 --cpus 4 image.iso\n"
      "  nolk vm run --template nolk-dev --var SSH_KEY=\"ssh-rsa AAAA...\"\n"
      "  nolk vm run --template server-php --var SSH_KEY=\"...\" --var DOMAIN=example.com");
  run.StringFlag("name", "Name for the container", &f->name);
  run.BoolFlag("d", "Run in detached mode (background)", &f->detach);
  run.IntFlag("memory", "Memory in MB (default: 1024)", &f->memory);
  run.IntFlag("cpus", "Number of CPUs (default: 1)", &f->cpus);
  run.IntFlag("ssh-port", "SSH port for exec commands (default: 2222)", &f->sshPort);
  run.StringFlag("template", "Run from a LinuxKit template (build + run)", &f->templ);
  run.StringsFlag("var", "Template variable in KEY=VALUE format (can be repeated)", &f->vars);
  // run is captured by reference, so the command must stay at its address in the tree until the
  // action runs. Its Args are read inside the action, because they are not there yet while the
  // tree is being built.
  run.Action([f, &run]() -> Status {
    // A template takes precedence: an image path given along with it is ignored.
    if (!f->templ.empty()) {
      RunOptions opts{.Name = f->name,
                      .Detach = f->detach,
                      .Memory = f->memory,
                      .CPUs = f->cpus,
                      .SSHPort = f->sshPort};
      return container::RunFromTemplate(
          {.Name = f->templ, .Variables = ParseVarFlags(f->vars), .Run = opts}, std::cout);
    }
    if (run.Args().empty()) return Error("image path is required (or use --template)");
    return runContainer(run.Args()[0], *f);
  });
}

void addVMPsCommand(cli::Command& vm) {
  // On the heap rather than a local: the flag keeps the raw pointer past the end of this function,
  // and the action's copy of the shared pointer keeps it valid.
  auto all = std::make_shared<bool>(false);
  auto& ps = vm.AddCommand("ps", "List running VMs");
  ps.LongDescription(
      "Lists all VMs. By default, only shows running VMs.\n"
      "\n"
      "Examples:\n"
      "  nolk vm ps\n"
      "  nolk vm ps -a");
  ps.BoolFlag("a", "Show all containers (including stopped)", all.get());
  ps.Action([all] { return listContainers(*all); });
}

void addVMStopCommand(cli::Command& vm) {
  auto& stop = vm.AddCommand("stop", "Stop a running VM");
  stop.LongDescription(
      "Stops a running VM by ID.\n"
      "\n"
      "Examples:\n"
      "  nolk vm stop abc12345\n"
      "  nolk vm stop abc1");
  // Holds the command by reference, on the same condition as in addVMRunCommand.
  stop.Action([&stop]() -> Status {
    if (stop.Args().empty()) return Error("container ID is required");
    return stopContainer(stop.Args()[0]);
  });
}

void addVMLogsCommand(cli::Command& vm) {
  auto follow = std::make_shared<bool>(false);
  auto& logs = vm.AddCommand("logs", "View VM logs");
  logs.LongDescription(
      "View logs from a VM.\n"
      "\n"
      "Examples:\n"
      "  nolk vm logs abc12345\n"
      "  nolk vm logs -f abc1");
  logs.BoolFlag("f", "Follow log output", follow.get());
  logs.Action([follow, &logs]() -> Status {
    if (logs.Args().empty()) return Error("container ID is required");
    return viewLogs(logs.Args()[0], *follow);
  });
}

void addVMExecCommand(cli::Command& vm) {
  auto& exec = vm.AddCommand("exec", "Execute a command in a VM");
  exec.LongDescription(
      "Execute a command inside a running VM via SSH.\n"
      "\n"
      "Examples:\n"
      "  nolk vm exec abc12345 ls -la\n"
      "  nolk vm exec abc1 /bin/sh");
  exec.Action([&exec]() -> Status {
    const auto& args = exec.Args();
    // The first argument is the ID and the rest the command, so two are the minimum.
    if (args.size() < 2) return Error("container ID and command are required");
    // For "abc1 ls -la" the words are "ls" and "-la"; they stay separate here and are not joined
    // into one string.
    return execInContainer(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  });
}

void addTemplatesShowCommand(cli::Command& templates) {
  auto& show = templates.AddCommand("show", "Display template content");
  show.LongDescription(
      "Display the content of a LinuxKit template.\n"
      "\n"
      "Examples:\n"
      "  nolk vm templates show nolk-dev\n"
      "  nolk vm templates show server-php");
  show.Action([&show]() -> Status {
    if (show.Args().empty()) return Error("template name is required");
    return showTemplate(show.Args()[0]);
  });
}

void addTemplatesVarsCommand(cli::Command& templates) {
  auto& vars = templates.AddCommand("vars", "Show template variables");
  vars.LongDescription(
      "Display all variables used in a template.\n"
      "\n"
      "Shows required variables (no default) and optional variables (with defaults).\n"
      "\n"
      "Examples:\n"
      "  nolk vm templates vars nolk-dev\n"
      "  nolk vm templates vars server-php");
  vars.Action([&vars]() -> Status {
    if (vars.Args().empty()) return Error("template name is required");
    return showTemplateVars(vars.Args()[0]);
  });
}

void addVMTemplatesCommand(cli::Command& vm) {
  auto& templates = vm.AddCommand("templates", "Manage LinuxKit templates");
  templates.LongDescription(
      "Manage LinuxKit YAML templates for building VMs.\n"
      "\n"
      "Templates provide pre-configured LinuxKit configurations for common use cases.\n"
      "They support variable substitution with ${VAR} and ${VAR:-default} syntax.\n"
      "\n"
      "Examples:\n"
      "  nolk vm templates                  # List available templates\n"
      "  nolk vm templates show nolk-dev    # Show template content\n"
      "  nolk vm templates vars server-php  # Show template variables");
  // Run without a subcommand, templates lists what there is; show and vars hang below it.
  templates.Action([] { return listTemplates(); });
  addTemplatesShowCommand(templates);
  addTemplatesVarsCommand(templates);
}

}  // namespace

// The list of commands in the help text is written by hand, so adding or removing a subcommand
// below means changing it as well.
void AddContainerCommands(cli::App& app) {
  auto& vm = app.Root().AddCommand("vm", "LinuxKit VM management");
  vm.LongDescription(
      "Manage LinuxKit virtual machines.\n"
      "\n"
      "LinuxKit VMs are lightweight, immutable VMs built from YAML templates.\n"
      "They run using qemu or hyperkit depending on your system.\n"
      "\n"
      "Commands:\n"
      "  run        Run a VM from image or template\n"
      "  ps         List running VMs\n"
      "  stop       Stop a running VM\n"
      "  logs       View VM logs\n"
      "  exec       Execute command in VM\n"
      "  templates  Manage LinuxKit templates");
  addVMRunCommand(vm);
  addVMPsCommand(vm);
  addVMStopCommand(vm);
  addVMLogsCommand(vm);
  addVMExecCommand(vm);
  addVMTemplatesCommand(vm);
}

}  // namespace nolk::cmd
