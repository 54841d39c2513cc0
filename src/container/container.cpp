/*
 * Builds hypervisor command lines for disk images and keeps the table of containers in a JSON file
 * that several processes may write. The hypervisor classes only put together a proc::Options;
 * starting it is left to the caller. State holds the table in memory along with the ids changed or
 * removed, and each edit marks its id and then calls SaveState, which merges the marked entries
 * into what the file holds by then. mu_ guards the table and the marks, saveMu_ puts the saves of
 * one State in turn, and FolderLock is there for saves from different processes.
 */
#include "container/container.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/unique_fd.h"
#include "container/platform.h"

namespace nolk::container {

using nlohmann::ordered_json;

namespace {

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the step
  // through unsigned char.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

Result<std::string> homeDir() {
  std::string home = base::HomeDir();
  // The Default* functions below pass this error on, so no path is built from an empty home.
  if (home.empty()) return Error("$HOME is not defined");
  return home;
}

ImageFormat formatOf(const std::string& image) { return DetectImageFormat(image); }

// Inside a QEMU option value a comma starts the next option; ",," is one.
std::string optionValue(const std::string& s) {
  // The path "a,b.img" becomes "a,,b.img".
  std::string out;
  for (char c : s) {
    out += c;
    if (c == ',') out += ',';
  }
  return out;
}

}  // namespace

// ---- identifiers, formats, hypervisors ----

Result<std::string> GenerateID() {
  unsigned char b[4];
  if (::getentropy(b, sizeof b) != 0) return base::SysError("getentropy", "", errno);
  // Two digits per byte, leading zero kept, so an id has eight characters, the length ShortID cuts
  // to.
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

std::string ShortID(const std::string& id) { return id.size() > 8 ? id.substr(0, 8) : id; }

// Takes a prefix of the id or of the name; a container that fits by both counts once. Exact
// matches get no preference: with the names "web" and "web2", "web" is ambiguous.
Result<std::string> MatchID(const std::vector<Container>& all, const std::string& partial) {
  std::vector<std::string> matches;
  // An empty prefix would fit every container, so it is made to match none.
  if (!partial.empty()) {
    for (const auto& c : all) {
      if (c.ID.starts_with(partial) || c.Name.starts_with(partial)) matches.push_back(c.ID);
    }
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1)
    return Errorf("multiple containers match '{}', be more specific", partial);
  return Errorf("no container found matching: {}", partial);
}

// Judges by the last extension alone, in any case, and never opens the file: "disk.qcow2.img"
// counts as raw.
ImageFormat DetectImageFormat(const std::string& path) {
  std::string base = path;
  // The folders are cut off first, so that the dot in "/a.iso/disk" isn't taken for an extension.
  if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot == std::string::npos) return FormatUnknown;
  std::string ext = lower(base.substr(dot));
  if (ext == ".iso") return FormatISO;
  if (ext == ".img" || ext == ".raw") return FormatRaw;
  if (ext == ".qcow2") return FormatQCOW2;
  if (ext == ".vmdk") return FormatVMDK;
  return FormatUnknown;
}

bool QemuHypervisor::Available() const { return proc::LookPath(Binary).has_value(); }
bool HyperkitHypervisor::Available() const { return proc::LookPath(Binary).has_value(); }

Result<proc::Options> QemuHypervisor::BuildCommand(std::stop_token stop, const std::string& image,
                                                   const HypervisorOptions& o) const {
  ImageFormat f = formatOf(image);
  if (f == FormatUnknown) return Errorf("unknown image format: {}", image);
  std::vector<std::string> a = {Binary, "-m", std::to_string(o.Memory), "-smp",
                                std::to_string(o.CPUs)};
  if (f == FormatISO) {
    // -cdrom takes a bare path and not an option list, so the commas in it stay single; "d" boots
    // from the CD drive.
    a.insert(a.end(), {"-cdrom", image, "-boot", "d"});
  } else {
    // Naming the format keeps QEMU from guessing it from the content of the image.
    a.insert(a.end(), {"-drive", fmt::format("file={},format={}", optionValue(image), f)});
  }
  a.insert(a.end(), {"-nographic", "-serial", "stdio"});
  // Forwards listen on the loopback address only: the guest's root SSH is
  // not for the network.
  std::string net = "user,id=net0";
  if (o.SSHPort > 0) net += fmt::format(",hostfwd=tcp:127.0.0.1:{}-:22", o.SSHPort);
  for (const auto& [host, guest] : o.Ports)
    net += fmt::format(",hostfwd=tcp:127.0.0.1:{}-:{}", host, guest);
  a.insert(a.end(), {"-netdev", net, "-device", "virtio-net-pci,netdev=net0"});
  int n = 0;
  for (const auto& [host, guest] : o.Volumes) {
    // The id ties the -fsdev to its -device, so it has to differ for each volume: share0, share1
    // and so on. The guest mounts by the tag, which is the last part of the guest path:
    // "/mnt/data" gives "data".
    std::string share = fmt::format("share{}", n++);
    a.insert(
        a.end(),
        {"-fsdev",
         fmt::format("local,id={},path={},security_model=none", share, optionValue(host)),
         "-device",
         fmt::format("virtio-9p-pci,fsdev={},mount_tag={}", share, base::BaseName(guest))});
  }
  // Without it -nographic puts the monitor on stdio too, which the serial
  // line already holds.
  a.insert(a.end(), {"-monitor", "none"});
  // An accelerator set in Accel wins over the one chosen for this host.
  a.insert(a.end(),
           {"-accel", Accel.empty() ? platform::QemuAccelerator(platform::ThisHost()) : Accel});
  proc::Options p;
  p.argv = std::move(a);
  p.stop = stop;
  p.grace = std::chrono::seconds(0);
  return p;
}

Result<proc::Options> HyperkitHypervisor::BuildCommand(std::stop_token stop,
                                                       const std::string& image,
                                                       const HypervisorOptions& o) const {
  ImageFormat f = formatOf(image);
  if (f == FormatUnknown) return Errorf("unknown image format: {}", image);
  // Its slot values are comma lists with no way to escape one.
  if (image.find(',') != std::string::npos)
    return Errorf("hyperkit cannot use an image path with a comma: {}", image);
  std::vector<std::string> a = {Binary,
                                "-m",
                                fmt::format("{}M", o.Memory),
                                "-c",
                                std::to_string(o.CPUs),
                                "-A",
                                "-u",
                                "-s",
                                "0:0,hostbridge",
                                "-s",
                                "31,lpc",
                                "-l",
                                "com1,stdio",
                                "-s"};
  // The list above ends in "-s" and this is its value, so nothing may be added between the two.
  a.push_back(f == FormatISO ? "2:0,ahci-cd," + image : "2:0,virtio-blk," + image);
  // The forwards are appended to the network slot: SSH port 2222 and the pair 8080 to 80 give
  // "3:0,virtio-net,tcp:2222:22,tcp:8080:80".
  std::vector<std::string> fwd;
  if (o.SSHPort > 0) fwd.push_back(fmt::format("tcp:{}:22", o.SSHPort));
  for (const auto& [host, guest] : o.Ports) fwd.push_back(fmt::format("tcp:{}:{}", host, guest));
  std::string net = "3:0,virtio-net";
  for (const auto& x : fwd) net += "," + x;
  a.insert(a.end(), {"-s", net});
  proc::Options p;
  p.argv = std::move(a);
  p.stop = stop;
  p.grace = std::chrono::seconds(0);
  return p;
}

// Tells whether a process's words look like a hypervisor running this image: the program's name
// must be among the first two words, and the image anywhere in the line.
bool IsHypervisorCommandLine(const std::vector<std::string>& words, const std::string& image) {
  bool program = false;
  // The second word counts too, for a program started through another one.
  for (size_t i = 0; i < words.size() && i < 2; ++i) {
    std::string name = base::BaseName(words[i]);
    if (name == "qemu-system-x86_64" || name == "hyperkit") program = true;
  }
  // An empty image would be found in every word.
  if (!program || image.empty()) return false;
  // The QEMU -drive value holds the path with doubled commas, while -cdrom and hyperkit hold it as
  // it is, so both spellings are looked for. The search is within words because the path is mostly
  // part of a longer value, such as "file=...,format=raw".
  std::string escaped = optionValue(image);
  for (const auto& w : words) {
    if (w.find(image) != std::string::npos || w.find(escaped) != std::string::npos) return true;
  }
  return false;
}

std::unique_ptr<Hypervisor> NewQemuHypervisor() { return std::make_unique<QemuHypervisor>(); }
std::unique_ptr<Hypervisor> NewHyperkitHypervisor() {
  return std::make_unique<HyperkitHypervisor>();
}

// The order decides when both are installed: hyperkit is taken before QEMU.
Result<std::unique_ptr<Hypervisor>> DetectHypervisor() {
  auto hk = NewHyperkitHypervisor();
  if (hk->Available()) return hk;
  auto q = NewQemuHypervisor();
  if (q->Available()) return q;
  return Error("no hypervisor available: install qemu or hyperkit (macOS)");
}

// ---- places ----

Result<std::string> DefaultStateDir() {
  auto home = homeDir();
  if (!home) return home.error();
  return base::Join({*home, ".nolk"});
}

Result<std::string> DefaultStatePath() {
  auto dir = DefaultStateDir();
  if (!dir) return dir.error();
  return base::Join({*dir, "containers.json"});
}

Result<std::string> DefaultLogsDir() {
  auto dir = DefaultStateDir();
  if (!dir) return dir.error();
  return base::Join({*dir, "logs"});
}

Result<std::string> LogPath(const std::string& id) {
  auto dir = DefaultLogsDir();
  if (!dir) return dir.error();
  return base::Join({*dir, id + ".log"});
}

Result<std::string> DefaultBuildsDir() {
  auto dir = DefaultStateDir();
  if (!dir) return dir.error();
  return base::Join({*dir, "builds"});
}

// Deletes a whole tree, so it acts only on a direct child of the builds folder whose name starts
// with "nolk-linuxkit-". For other paths it returns without doing or reporting anything.
void RemoveBuildDir(const std::string& dir) {
  auto builds = DefaultBuildsDir();
  if (!builds || dir.empty() || dir.find("/../") != std::string::npos) return;
  if (base::DirName(dir) != *builds || !base::BaseName(dir).starts_with("nolk-linuxkit-")) return;
  (void)base::RemoveAll(dir);
}

Status EnsureLogsDir() {
  auto dir = DefaultLogsDir();
  if (!dir) return dir.error();
  return base::MkdirAll(*dir, 0755);
}

// ---- time ----

std::string FormatTime(std::chrono::system_clock::time_point t) { return base::FormatRFC3339(t); }

Result<std::chrono::system_clock::time_point> ParseTime(const std::string& s) {
  return base::ParseRFC3339(s);
}

// ---- state ----

namespace {

// Keys appear in the file in the order they are set here. Optional fields are left out when empty
// or zero, and decodeContainer reads a missing key as that same value.
ordered_json encodeContainer(const Container& c) {
  ordered_json j = ordered_json::object();
  j["id"] = c.ID;
  if (!c.Name.empty()) j["name"] = c.Name;
  j["image"] = c.Image;
  j["status"] = c.Status;
  j["pid"] = c.PID;
  j["started_at"] = FormatTime(c.StartedAt);
  if (!c.Ports.empty()) {
    // Keys in the order of their text, as the file has always had them.
    std::vector<std::pair<std::string, int>> ports;
    for (const auto& [h, g] : c.Ports) ports.emplace_back(std::to_string(h), g);
    // Sorted as text, 80, 443 and 8080 come out as "443", "80", "8080".
    std::sort(ports.begin(), ports.end());
    ordered_json p = ordered_json::object();
    for (const auto& [h, g] : ports) p[h] = g;
    j["ports"] = std::move(p);
  }
  if (c.Memory != 0) j["memory"] = c.Memory;
  if (c.CPUs != 0) j["cpus"] = c.CPUs;
  // The default port is not written; decodeContainer starts from it, so a missing key reads back
  // as the default.
  if (c.SSHPort != kDefaultSSHPort && c.SSHPort > 0) j["ssh_port"] = c.SSHPort;
  if (!c.BuildDir.empty()) j["build_dir"] = c.BuildDir;
  return j;
}

// A missing key and a null both give the empty string; any other type is an error that names the
// key.
Result<std::string> getString(const ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string())
    return Errorf("json: cannot unmarshal {} into Go struct field Container.{} of type string",
                  it->type_name(), key);
  return it->get<std::string>();
}

Result<int64_t> getInt(const ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return int64_t{0};
  // Numbers with a fraction or exponent, even 1.0, are not integers to the JSON library and are
  // refused.
  if (!it->is_number_integer())
    return Errorf("json: cannot unmarshal {} into Go struct field Container.{} of type int",
                  it->type_name(), key);
  return it->get<int64_t>();
}

Result<Container> decodeContainer(const ordered_json& j) {
  if (!j.is_object())
    return Errorf("json: cannot unmarshal {} into Go value of type Container", j.type_name());
  Container c;
  // Set first, since the ssh_port read at the end replaces it only with a positive number.
  c.SSHPort = kDefaultSSHPort;
  auto id = getString(j, "id");
  if (!id) return id.error();
  c.ID = *id;
  auto name = getString(j, "name");
  if (!name) return name.error();
  c.Name = *name;
  auto image = getString(j, "image");
  if (!image) return image.error();
  c.Image = *image;
  auto status = getString(j, "status");
  if (!status) return status.error();
  c.Status = *status;
  auto pid = getInt(j, "pid");
  if (!pid) return pid.error();
  c.PID = *pid;
  auto started = getString(j, "started_at");
  if (!started) return started.error();
  // Without a start time StartedAt keeps its initial value; a text that doesn't parse fails the
  // whole container.
  if (!started->empty()) {
    auto t = ParseTime(*started);
    if (!t) return t.error();
    c.StartedAt = *t;
  }
  if (auto it = j.find("ports"); it != j.end() && !it->is_null()) {
    if (!it->is_object())
      return Errorf("json: cannot unmarshal {} into Go struct field Container.ports",
                    it->type_name());
    for (const auto& [k, v] : it->items()) {
      char* end = nullptr;
      long host = std::strtol(k.c_str(), &end, 10);
      // The whole key must be a number: for "80a" strtol stops at the "a". The empty key needs its
      // own check, because there strtol stops at the terminator as if all had been read.
      if (k.empty() || *end != '\0' || !v.is_number_integer())
        return Errorf("json: cannot unmarshal port {} into Go struct field Container.ports",
                      Quote(k));
      c.Ports[static_cast<int>(host)] = v.get<int>();
    }
  }
  for (auto [key, field] : {std::pair{"memory", &c.Memory}, std::pair{"cpus", &c.CPUs}}) {
    auto v = getInt(j, key);
    if (!v) return v.error();
    *field = static_cast<int>(*v);
  }
  auto buildDir = getString(j, "build_dir");
  if (!buildDir) return buildDir.error();
  c.BuildDir = *buildDir;
  auto ssh = getInt(j, "ssh_port");
  if (!ssh) return ssh.error();
  if (*ssh > 0) c.SSHPort = static_cast<int>(*ssh);
  return c;
}

}  // namespace

State::State(std::string path) : filePath_(std::move(path)) {}

std::string State::Encode() const {
  ordered_json all = ordered_json::object();
  {
    // Held only while the table is turned into JSON, not for the dump. A caller must not hold mu_
    // itself, as a shared mutex can't be locked twice by one thread.
    std::shared_lock lock(mu_);
    for (const auto& [id, c] : containers_) all[id] = encodeContainer(c);
  }
  ordered_json root = ordered_json::object();
  root["containers"] = std::move(all);
  return root.dump(2);
}

namespace {

// All or nothing: the first bad entry fails the whole text. A missing or null "containers" gives
// an empty table, and null entries are skipped.
Result<std::map<std::string, Container>> decodeTable(const std::string& text) {
  auto parsed = base::ParseOrderedJson(text);
  if (!parsed) return Errorf("invalid JSON: {}", parsed.error().text());
  ordered_json j = std::move(*parsed);
  if (!j.is_object())
    return Errorf("json: cannot unmarshal {} into Go value of type State", j.type_name());
  std::map<std::string, Container> table;
  if (auto it = j.find("containers"); it != j.end() && !it->is_null()) {
    if (!it->is_object())
      return Errorf("json: cannot unmarshal {} into Go struct field State.containers",
                    it->type_name());
    for (const auto& [id, v] : it->items()) {
      if (v.is_null()) continue;
      auto c = decodeContainer(v);
      if (!c) return c.error();
      table[id] = *c;
    }
  }
  return table;
}

// Holds an advisory lock on a folder while saves of different processes
// read, merge and write the file.
class FolderLock {
 public:
  // The lock is on the folder because the state file may not exist yet. A read-only descriptor is
  // enough for flock.
  explicit FolderLock(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_) {
      // LOCK_EX waits for the present holder; a signal can cut the wait short, and then it starts
      // again.
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }

 private:
  base::UniqueFd fd_;  // closing releases the lock
};

}  // namespace

Status State::Decode(const std::string& text) {
  // Parsed before the lock is taken, so bad text leaves the table and the marks as they were.
  auto table = decodeTable(text);
  if (!table) return table.error();
  std::unique_lock lock(mu_);
  containers_ = std::move(*table);
  // The table now equals the text, so nothing is left to merge in.
  changed_.clear();
  removed_.clear();
  return Ok();
}

Status State::SaveState() {
  // Held for the whole save, while mu_ is taken only for the short steps, so that Get and All need
  // not wait for the disk.
  std::lock_guard save(saveMu_);
  std::string dir = base::DirName(filePath_);
  // The folder must exist before FolderLock can open it.
  if (auto st = base::MkdirAll(dir, 0755); !st) return st;
  FolderLock folderLock(dir);
  // Another process may have recorded VMs since this one read the file.
  std::optional<std::map<std::string, Container>> onDisk;
  if (auto text = base::ReadFile(filePath_)) {
    if (auto table = decodeTable(*text)) onDisk = std::move(*table);
  }
  std::set<std::string> written, dropped;
  {
    std::unique_lock lock(mu_);
    // The file's table is the base and only marked ids are carried over. If it holds A, B and C
    // while this State removed A and changed B, the result is this State's B and the file's C.
    // Unmarked entries take the file's version, and vanish from memory if they are gone there.
    if (onDisk) {
      for (const auto& id : removed_) onDisk->erase(id);
      for (const auto& id : changed_) {
        if (auto it = containers_.find(id); it != containers_.end()) (*onDisk)[id] = it->second;
      }
      containers_ = std::move(*onDisk);
    }
    written = changed_;
    dropped = removed_;
  }
  // Encode locks mu_ itself, so the block above must have let go of it.
  auto st = base::WriteFileAtomic(filePath_, Encode(), 0644);
  // After a failed write the marks stay, and the next save tries these changes again.
  if (st) {
    std::unique_lock lock(mu_);
    for (const auto& id : written) changed_.erase(id);
    for (const auto& id : dropped) removed_.erase(id);
  }
  return st;
}

// The edit is made in memory first and stays there even when the save fails and its error is
// returned.
Status State::Add(const Container& c) {
  {
    std::unique_lock lock(mu_);
    containers_[c.ID] = c;
    changed_.insert(c.ID);
    // An id is never marked both ways; here the later add cancels an earlier removal.
    removed_.erase(c.ID);
  }
  return SaveState();
}

// An id that isn't in the table yet is inserted, not refused.
Status State::Update(const Container& c) { return Add(c); }

Status State::Remove(const std::string& id) {
  {
    std::unique_lock lock(mu_);
    containers_.erase(id);
    changed_.erase(id);
    // Marked even when the id isn't in memory, so that an entry another process wrote is dropped
    // from the file too.
    removed_.insert(id);
  }
  return SaveState();
}

Status State::SetStatus(const std::string& id, const ContainerStatus& status) {
  {
    std::unique_lock lock(mu_);
    auto it = containers_.find(id);
    // An unknown id is no error: nothing is marked and nothing is saved.
    if (it == containers_.end()) return Ok();
    it->second.Status = status;
    changed_.insert(id);
  }
  return SaveState();
}

// Returns a copy, so changes to it reach the table and the file only through Update.
std::optional<Container> State::Get(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = containers_.find(id);
  if (it == containers_.end()) return std::nullopt;
  return it->second;
}

// Copies taken under one lock, in the order of their ids.
std::vector<Container> State::All() const {
  std::shared_lock lock(mu_);
  std::vector<Container> out;
  out.reserve(containers_.size());
  for (const auto& [id, c] : containers_) out.push_back(c);
  return out;
}

std::unique_ptr<State> NewState(const std::string& path) { return std::make_unique<State>(path); }

Result<std::unique_ptr<State>> LoadState(const std::string& path) {
  auto st = NewState(path);
  auto text = base::ReadFile(path);
  if (!text) {
    // A missing file is the normal first run and gives an empty State; any other read error, or
    // text that doesn't decode, is returned.
    if (text.error().Is(ErrorKind::kNotFound)) return st;
    return text.error();
  }
  if (auto d = st->Decode(*text); !d) return d.error();
  return st;
}

}  // namespace nolk::container
