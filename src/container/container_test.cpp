/*
 * Pins down, by exact expected values, how VM records are matched, stored and merged, and how an
 * image and its options become a hypervisor's command line. Command lines are only built and
 * compared as words; nothing here runs them. The small helpers argvOf, joined and value turn a
 * BuildCommand result into text that can be compared. The state tests write to a temporary folder
 * and mostly load the path again, so they check the file rather than the table in memory.
 * FormatTime writes in the local zone, so tests that compare its text first set TZ to UTC, which
 * stays set for the rest of the process.
 */
#include "container/container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "container/platform.h"
#include "testing/kit.h"

namespace nolk::container {
namespace {

// A failed build marks the test as failed but does not stop it: the caller carries on with an
// empty vector.
std::vector<std::string> argvOf(const Hypervisor& h, const std::string& image,
                                const HypervisorOptions& o) {
  // A default stop_token can never be stopped, which is enough for a command that is only
  // inspected.
  auto cmd = h.BuildCommand({}, image, o);
  EXPECT_TRUE(cmd.has_value()) << (cmd ? "" : cmd.error().text());
  return cmd ? cmd->argv : std::vector<std::string>{};
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The word after the first flag in argv, or "".
std::string value(const std::vector<std::string>& argv, const std::string& flag) {
  // The bound is i + 1 < size() because size() - 1 would wrap on an empty argv. A flag in last
  // place has no word after it and gives "".
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == flag) return argv[i + 1];
  return "";
}

// A match on a name still yields the identifier: "db" gives a1ffffff. A full identifier counts as
// its own prefix, as "0badcafe" shows.
TEST(MatchIDTest, ByIdentifierOrNamePrefix) {
  std::vector<Container> all(3);
  all[0].ID = "a1b2c3d4";
  all[0].Name = "web";
  all[1].ID = "a1ffffff";
  all[1].Name = "db";
  all[2].ID = "0badcafe";
  all[2].Name = "a1-named";
  struct Case {
    const char* partial;
    const char* want;  // the identifier, or the error
    bool ok;
  } cases[] = {
      {"a1b", "a1b2c3d4", true},
      {"db", "a1ffffff", true},
      {"0badcafe", "0badcafe", true},
      {"a1", "multiple containers match 'a1', be more specific", false},  // two ids and a name
      {"zz", "no container found matching: zz", false},
      {"", "no container found matching: ", false},
  };
  for (const auto& c : cases) {
    auto got = MatchID(all, c.partial);
    ASSERT_EQ(got.has_value(), c.ok) << c.partial;
    EXPECT_EQ(got ? *got : got.error().text(), c.want) << c.partial;
  }
}

// Case is ignored, and a dot in a folder name does not count: "/images.d/disk" has no extension in
// its last element. For "disk.tar.gz" just "gz" is looked at, which is no known format.
TEST(DetectImageFormatTest, ByLastExtensionOfTheLastElement) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"disk.QCOW2", "qcow2"},    {"disk.img", "raw"},
      {"/a/b/disk.raw", "raw"},   {"boot.iso", "iso"},
      {"x.VMDK", "vmdk"},         {"disk", "unknown"},
      {"disk.tar.gz", "unknown"}, {"/images.d/disk", "unknown"},
      {"vm.tar", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectImageFormat(c.path), c.want) << c.path;
}

TEST(HypervisorTest, QemuCommandLineOfTheExample) {
  QemuHypervisor q;
  // A fixed accelerator keeps the expected line the same on every host.
  q.Accel = "hvf";
  // Comparing the whole line also pins the order of the words. SSHPort 2222 becomes a forward from
  // the host's loopback address to guest port 22.
  EXPECT_EQ(joined(argvOf(q, "/path/img.qcow2", {.Memory = 1024, .CPUs = 1, .SSHPort = 2222})),
            "qemu-system-x86_64 -m 1024 -smp 1 -drive file=/path/img.qcow2,format=qcow2 -nographic "
            "-serial stdio -netdev user,id=net0,hostfwd=tcp:127.0.0.1:2222-:22 -device "
            "virtio-net-pci,netdev=net0 -monitor none -accel hvf");
  EXPECT_EQ(q.Name(), "qemu");
}

TEST(HypervisorTest, QemuTakesTheAcceleratorOfThisHost) {
  QemuHypervisor q;
  auto a = argvOf(q, "/d.raw", {.Memory = 1, .CPUs = 1});
  // size() - 2 is unsigned and would wrap on a shorter vector, so the test must end here in that
  // case.
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[a.size() - 2], "-accel");
  EXPECT_EQ(a.back(), platform::QemuAccelerator(platform::ThisHost()));
}

// An ordinary file stands in for the kvm device, since it opens read-write. The folder itself
// stands in for an unusable one: it exists, but a folder cannot be opened for writing. The macOS
// and other-system rows pass the usable file to show that it does not sway their answer.
TEST(PlatformTest, QemuAcceleratorPerHost) {
  testing::TempDir tmp;
  std::string device = tmp.Write("kvm", "");  // opens read-write
  struct Case {
    const char* desc;
    platform::Host host;
    std::string device;
    const char* want;
  } cases[] = {
      {"macOS uses its hypervisor framework", platform::Host::kMacOS, device, "hvf"},
      {"Linux with a usable kvm device", platform::Host::kLinux, device, "kvm"},
      {"Linux without the device", platform::Host::kLinux, tmp.path() + "/none", "tcg"},
      {"Linux with a device that can't open read-write", platform::Host::kLinux, tmp.path(),
       "tcg"},
      {"another system", platform::Host::kOther, device, "tcg"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::QemuAccelerator(c.host, c.device), c.want) << c.desc;
}

TEST(HypervisorTest, CommasInPathsCannotAddOptions) {
  QemuHypervisor q;
  q.Accel = "tcg";
  // QEMU splits these values at commas and reads a doubled comma as a literal one. Undoubled, this
  // path would be read as file=/v followed by a separate format=raw option.
  auto a = argvOf(q, "/v,format=raw,x.qcow2",
                  {.Memory = 1, .CPUs = 1, .Volumes = {{"/h,readonly=on", "/g"}}});
  EXPECT_EQ(value(a, "-drive"), "file=/v,,format=raw,,x.qcow2,format=qcow2");
  EXPECT_EQ(value(a, "-fsdev"), "local,id=share0,path=/h,,readonly=on,security_model=none");
  // -cdrom takes the path as a whole word.
  EXPECT_EQ(value(argvOf(q, "/a,b.iso", {.Memory = 1, .CPUs = 1}), "-cdrom"), "/a,b.iso");

  // Commas also separate the fields of hyperkit's -s value, as in 2:0,virtio-blk,<path>. Its
  // builder refuses such a path instead of doubling the comma.
  HyperkitHypervisor h;
  auto cmd = h.BuildCommand({}, "/a,b.qcow2", {.Memory = 1, .CPUs = 1});
  ASSERT_FALSE(cmd.has_value());
  EXPECT_EQ(cmd.error().text(), "hyperkit cannot use an image path with a comma: /a,b.qcow2");
}

// The matching rows show the image in the shapes the builders write: inside -drive file=, as a
// whole word after -cdrom, and as the last field of hyperkit's -s value. In the "sh -c" row the
// program name is the third word, one too deep to count.
TEST(HypervisorTest, TellsTheHypervisorOfAnImageFromOtherPrograms) {
  struct Case {
    const char* desc;
    std::vector<std::string> words;
    bool want;
  } cases[] = {
      {"qemu of the image", {"qemu-system-x86_64", "-m", "1", "-drive", "file=/i/d.qcow2,format=qcow2"}, true},
      {"qemu by full path, iso", {"/usr/bin/qemu-system-x86_64", "-cdrom", "/i/d.qcow2"}, true},
      {"a script under an interpreter", {"bash", "/bin/qemu-system-x86_64", "-cdrom", "/i/d.qcow2"}, true},
      {"hyperkit", {"hyperkit", "-s", "2:0,virtio-blk,/i/d.qcow2"}, true},
      {"qemu of another image", {"qemu-system-x86_64", "-cdrom", "/i/other.iso"}, false},
      {"another program naming the image", {"vim", "/i/d.qcow2"}, false},
      {"the name deeper in the line", {"sh", "-c", "qemu-system-x86_64", "/i/d.qcow2"}, false},
      {"a process that is gone", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHypervisorCommandLine(c.words, "/i/d.qcow2"), c.want) << c.desc;
  // The image is given with its plain comma but stands doubled in the -drive value, so the
  // comparison has to allow for the doubling that BuildCommand applies.
  EXPECT_TRUE(IsHypervisorCommandLine(
      {"qemu-system-x86_64", "-drive", "file=/a,,b.raw,format=raw"}, "/a,b.raw"));
}

TEST(HypervisorTest, HyperkitCommandLineOfTheExample) {
  HyperkitHypervisor h;
  EXPECT_EQ(joined(argvOf(h, "/path/img.qcow2", {.Memory = 1024, .CPUs = 1, .SSHPort = 2222})),
            "hyperkit -m 1024M -c 1 -A -u -s 0:0,hostbridge -s 31,lpc -l com1,stdio -s "
            "2:0,virtio-blk,/path/img.qcow2 -s 3:0,virtio-net,tcp:2222:22");
  // Word 14 is the disk slot: the program is word 0, -m to -u fill 1 to 6, the two fixed -s pairs
  // 7 to 10, the -l pair 11 and 12, and the third -s is 13. An ISO is attached as ahci-cd instead
  // of virtio-blk.
  EXPECT_EQ(argvOf(h, "/b.iso", {.Memory = 1, .CPUs = 1})[14], "2:0,ahci-cd,/b.iso");
}

TEST(HypervisorTest, NetworkValues) {
  QemuHypervisor q;
  HyperkitHypervisor h;
  // SSHPort is 0 here, which means no forward at all rather than a forward from port 0.
  EXPECT_EQ(value(argvOf(q, "/d.raw", {.Memory = 1, .CPUs = 1}), "-netdev"), "user,id=net0");
  EXPECT_EQ(value(argvOf(q, "/d.raw", {.Memory = 1, .CPUs = 1}), "-monitor"), "none");
  auto ha = argvOf(h, "/d.raw", {.Memory = 1, .CPUs = 1});
  EXPECT_EQ(ha.back(), "3:0,virtio-net");
  HypervisorOptions o{.Memory = 1, .CPUs = 1, .SSHPort = 22, .Ports = {{8080, 80}}};
  EXPECT_EQ(value(argvOf(q, "/d.vmdk", o), "-netdev"),
            "user,id=net0,hostfwd=tcp:127.0.0.1:22-:22,hostfwd=tcp:127.0.0.1:8080-:80");
  EXPECT_EQ(value(argvOf(q, "/d.vmdk", o), "-drive"), "file=/d.vmdk,format=vmdk");
  EXPECT_EQ(argvOf(h, "/d.vmdk", o).back(), "3:0,virtio-net,tcp:22:22,tcp:8080:80");
}

TEST(HypervisorTest, QemuVolumesUseTheGuestPathsLastElementAsTag) {
  QemuHypervisor q;
  q.Accel = "hvf";
  auto a =
      argvOf(q, "/d.iso", {.Memory = 1, .CPUs = 1, .Volumes = {{"/home/me/data", "/srv/data"}}});
  std::string all = joined(a);
  EXPECT_NE(all.find("-fsdev local,id=share0,path=/home/me/data,security_model=none -device "
                     "virtio-9p-pci,fsdev=share0,mount_tag=data -monitor none -accel hvf"),
            std::string::npos)
      << all;
  // argvOf expects the build to succeed, so this shows that hyperkit leaves volumes out of its
  // command line without failing.
  HyperkitHypervisor h;
  EXPECT_EQ(
      joined(argvOf(h, "/d.iso", {.Memory = 1, .CPUs = 1, .Volumes = {{"/x", "/y"}}})).find("/x"),
      std::string::npos);
}

// Both builders must refuse the image with the same text, and before any options matter: the ones
// passed are all defaults.
TEST(HypervisorTest, UnknownFormatBuildsNothing) {
  for (const Hypervisor* h :
       std::initializer_list<const Hypervisor*>{new QemuHypervisor, new HyperkitHypervisor}) {
    auto cmd = h->BuildCommand({}, "/vm.tar", {});
    ASSERT_FALSE(cmd.has_value());
    EXPECT_EQ(cmd.error().text(), "unknown image format: /vm.tar");
    delete h;
  }
}

TEST(GenerateIDTest, EightLowerHexCharacters) {
  // One draw could hide a lost leading zero: a number printed without padding would come out short
  // about once in sixteen times. Twenty draws make that likely to show.
  for (int i = 0; i < 20; ++i) {
    auto id = GenerateID();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(id->size(), 8u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
  }
}

TEST(TimeTest, RoundTripsWithFractionAndOffset) {
  auto t = ParseTime("2026-03-04T05:06:07.123456789+02:00");
  ASSERT_TRUE(t.has_value());
  // The formatted text may carry another offset than the input, so the time points are compared
  // and not the texts.
  auto back = ParseTime(FormatTime(*t));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *t);
  // The same instant in UTC: 05:06:07 at +02:00 is 03:06:07Z.
  auto z = ParseTime("2026-03-04T03:06:07.1234567890Z");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*t, *z);  // digits past the ninth are dropped
  EXPECT_FALSE(ParseTime("yesterday").has_value());
  EXPECT_FALSE(ParseTime("2026-03-04 05:06:07Z").has_value());
}

TEST(TimeTest, UTCWritesZAndDropsTrailingZeros) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto t = ParseTime("2026-03-04T05:06:07.500Z");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(FormatTime(*t), "2026-03-04T05:06:07.5Z");
  // With no fraction left, the decimal point goes too.
  EXPECT_EQ(FormatTime(*ParseTime("2026-03-04T05:06:07Z")), "2026-03-04T05:06:07Z");
}

TEST(StateTest, MissingFileLoadsEmptyAndFirstAddCreatesIt) {
  testing::TempDir tmp;
  // Neither deep nor er exists yet, so the first Add has to create both folders.
  std::string path = tmp.path() + "/deep/er/containers.json";
  auto st = LoadState(path);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE((*st)->All().empty());
  Container c{.ID = "0a1b2c3d", .Name = "web", .Image = "/i.iso", .Status = "running", .PID = 42};
  ASSERT_TRUE((*st)->Add(c).has_value());
  struct stat sb;
  ASSERT_EQ(::stat((tmp.path() + "/deep/er").c_str(), &sb), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(sb.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  auto again = LoadState(path);
  ASSERT_TRUE(again.has_value());
  auto got = (*again)->Get("0a1b2c3d");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Name, "web");
  EXPECT_EQ(got->PID, 42);
  EXPECT_FALSE((*again)->Get("0a1b").has_value());  // exact identifiers only
}

TEST(StateTest, EmptyAndNullTablesLoadAndCanBeAddedTo) {
  for (const char* text : {"{}", "{\"containers\": null}"}) {
    testing::TempDir tmp;
    std::string path = tmp.Write("containers.json", text);
    auto st = LoadState(path);
    ASSERT_TRUE(st.has_value()) << text;
    EXPECT_TRUE((*st)->All().empty());
    // A null table has to behave like an empty one, so that a record can be added and saved.
    ASSERT_TRUE((*st)->Add({.ID = "aa", .Status = "stopped"}).has_value());
    EXPECT_EQ((*LoadState(path))->All().size(), 1u);
  }
}

TEST(StateTest, FileFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  testing::TempDir tmp;
  State st(tmp.path() + "/containers.json");
  Container c{.ID = "bb",
              .Image = "x.qcow2",
              .Status = "running",
              .PID = 7,
              .StartedAt = *ParseTime("2026-01-02T03:04:05.25Z"),
              .Ports = {{8080, 80}, {10, 1}, {9, 2}},
              .Memory = 1024,
              .CPUs = 2};
  ASSERT_TRUE(st.Add(c).has_value());
  // This record is added second yet comes first in the file, which is ordered by identifier. Its
  // unset StartedAt is written as the 1970 epoch.
  ASSERT_TRUE(st.Add({.ID = "aa", .Name = "n", .Status = "stopped", .SSHPort = 2300}).has_value());
  // Empty or zero name, ports, memory and cpus are left out, while image, pid and started_at are
  // written even then. Port keys are JSON strings sorted as text, hence "10", "8080", "9" although
  // the map holds 9, 10, 8080.
  EXPECT_EQ(testing::ReadFile(st.FilePath()),
            R"({
  "containers": {
    "aa": {
      "id": "aa",
      "name": "n",
      "image": "",
      "status": "stopped",
      "pid": 0,
      "started_at": "1970-01-01T00:00:00Z",
      "ssh_port": 2300
    },
    "bb": {
      "id": "bb",
      "image": "x.qcow2",
      "status": "running",
      "pid": 7,
      "started_at": "2026-01-02T03:04:05.25Z",
      "ports": {
        "10": 1,
        "8080": 80,
        "9": 2
      },
      "memory": 1024,
      "cpus": 2
    }
  }
})");
  auto back = LoadState(st.FilePath());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)->Get("bb")->Ports, c.Ports);
  EXPECT_EQ((*back)->Get("bb")->StartedAt, c.StartedAt);
  EXPECT_EQ((*back)->Get("aa")->SSHPort, 2300);
  // The file has no ssh_port for this record, so 2222 comes from the default on loading.
  EXPECT_EQ((*back)->Get("bb")->SSHPort, 2222);
  ASSERT_TRUE((*back)->Remove("aa").has_value());
  EXPECT_EQ((*LoadState(st.FilePath()))->All().size(), 1u);
}

TEST(StateTest, MalformedFilesFailAndUnknownStatusIsKept) {
  testing::TempDir tmp;
  // Besides broken JSON, these are well-formed texts of the wrong shape: a list where an object
  // belongs, a text as pid, and a port key that is not a number.
  for (const char* text :
       {"{", "[]", "{\"containers\": []}", "{\"containers\": {\"a\": {\"pid\": \"x\"}}}",
        "{\"containers\": {\"a\": {\"ports\": {\"x\": 1}}}}"}) {
    EXPECT_FALSE(LoadState(tmp.Write("bad.json", text)).has_value()) << text;
  }
  // The unknown top-level key "x" is passed over, and a status outside the named constants is kept
  // as it stands.
  auto st = LoadState(
      tmp.Write("odd.json", R"({"containers": {"a": {"id": "a", "status": "paused"}}, "x": 1})"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ((*st)->Get("a")->Status, "paused");
}

TEST(StateTest, SavesKeepRecordsAnotherProcessWroteMeanwhile) {
  testing::TempDir tmp;
  std::string path = tmp.path() + "/containers.json";
  auto a = LoadState(path);  // two processes that both read the file early
  auto b = LoadState(path);
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_TRUE((*a)->Add({.ID = "aa", .Status = "running"}).has_value());
  // b read the file before aa was in it. Its save must lay bb over the file's present content;
  // writing out b's own table alone would drop aa.
  ASSERT_TRUE((*b)->Add({.ID = "bb", .Status = "running"}).has_value());
  ASSERT_TRUE((*a)->SetStatus("aa", "stopped").has_value());
  auto now = LoadState(path);
  ASSERT_EQ((*now)->All().size(), 2u);
  EXPECT_EQ((*now)->Get("aa")->Status, "stopped");
  EXPECT_EQ((*now)->Get("bb")->Status, "running");
  EXPECT_TRUE((*a)->Get("bb").has_value());  // a's table caught up on its save
  ASSERT_TRUE((*b)->Remove("aa").has_value());
  // a still holds aa in memory from its earlier save. Only bb has changed since then, so this save
  // must not bring back the record that b removed.
  ASSERT_TRUE((*a)->SetStatus("bb", "error").has_value());
  now = LoadState(path);
  EXPECT_FALSE((*now)->Get("aa").has_value());
  EXPECT_EQ((*now)->Get("bb")->Status, "error");
}

TEST(StateTest, ConcurrentChangesAllReachTheFile) {
  testing::TempDir tmp;
  State st(tmp.path() + "/containers.json");
  std::vector<std::thread> threads;
  // i * 100 + j gives each thread its own range, 0 to 9, 100 to 109 and so on up to 709, so 8
  // times 10 adds make 80 distinct records. A lost or failed add shows up as a lower count.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&st, i] {
      for (int j = 0; j < 10; ++j)
        (void)st.Add({.ID = std::to_string(i * 100 + j), .Status = "running"});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ((*LoadState(st.FilePath()))->All().size(), 80u);
}

TEST(PlacesTest, UnderTheHomeSettingsFolder) {
  testing::TempDir tmp;
  // The default places are worked out from HOME, so pointing it at the temporary folder keeps the
  // user's real .nolk untouched.
  testing::ScopedEnv home("HOME", tmp.path());
  EXPECT_EQ(*DefaultStatePath(), tmp.path() + "/.nolk/containers.json");
  EXPECT_EQ(*LogPath("ab"), tmp.path() + "/.nolk/logs/ab.log");
  // Nothing has created .nolk so far, so this call has to make both it and logs.
  ASSERT_TRUE(EnsureLogsDir().has_value());
  struct stat sb;
  ASSERT_EQ(::stat((tmp.path() + "/.nolk/logs").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace nolk::container
