/*
 * Exercises the LinuxKit publisher with fake linuxkit and gh commands and compares recorded
 * command lines, printed text and error messages. The first test calls the naming and settings
 * helpers directly; the rest go through the fixture, which writes a config file, installs both
 * fakes and publishes release v1.2.3 for acme/tool. The fake linuxkit creates empty image files
 * because the publisher looks for them before uploading. The environment variables LK_FAIL and
 * LK_NOFILE switch it to the failure cases.
 */
#include "release/publishers/linuxkit.h"

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// linuxkit that writes the image its arguments name, as the real one does.
constexpr const char* kLinuxKit = R"([ "$1" = build ] || exit 0
while [ $# -gt 1 ]; do
  case "$1" in -name) n=$2; shift ;; -dir) d=$2; shift ;; -format) f=$2; shift ;; esac
  shift
done
[ -n "$LK_FAIL" ] && [ "$f" = "$LK_FAIL" ] && exit 1
case "$f" in qcow2-bios) e=.qcow2 ;; docker) e=.docker.tar ;; *) e=".$f" ;; esac
[ -z "$LK_NOFILE" ] && : > "$d/$n$e")";

class LinuxKitTest : public test::PublisherTest {
 protected:
  void SetUp() override {
    PublisherTest::SetUp();
    tmp.Write("project/.nolk/linuxkit/server.yml", "kernel: {}\n");
    // Anything but build exits 0, which answers the version probe. LK_FAIL names one format whose
    // build exits 1; LK_NOFILE skips creating the image. Only docker and qcow2-bios have their
    // extension spelled out, so a test using gcp, or another format whose extension differs from
    // its name, needs a new case in the script.
    bin.Add("linuxkit", {.script = kLinuxKit});
    bin.Add("gh");
  }
  // Gets the publisher by name through NewPublisher, so the lookup is tested along with the
  // publishing. cfg is the fixture's own, which lets a test change the repository before calling
  // this.
  Status Publish(Loose ext, bool dryRun) {
    auto pub = NewPublisher("linuxkit");
    EXPECT_EQ(pub->Name(), "linuxkit");
    return pub->Publish(ctx, test::FixtureRelease(project),
                        NewPublisherConfig("linuxkit", false, false, std::move(ext)), &cfg, dryRun);
  }
  std::string Dist() { return project + "/dist/linuxkit"; }
  std::string Yml() { return project + "/.nolk/linuxkit/server.yml"; }
};

// The cases cover each format in the extension table plus img, which is not in it and takes the
// fallback.
TEST(LinuxKitNames, ExtensionsArchesAndArguments) {
  struct Case {
    const char* format;
    const char* ext;
  } cases[] = {
      {"iso", ".iso"},         {"iso-bios", ".iso"},         {"iso-efi", ".iso"},   {"raw", ".raw"},
      {"raw-bios", ".raw"},    {"raw-efi", ".raw"},          {"aws", ".raw"},       {"qcow2", ".qcow2"},
      {"qcow2-bios", ".qcow2"}, {"qcow2-efi", ".qcow2"},     {"vmdk", ".vmdk"},     {"vhd", ".vhd"},
      {"gcp", ".img.tar.gz"},  {"docker", ".docker.tar"},    {"tar", ".tar"},       {"kernel+initrd", "-initrd.img"},
      {"img", ".img"},
  };
  for (const auto& c : cases) EXPECT_EQ(getFormatExtension(c.format), c.ext) << c.format;
  EXPECT_EQ(buildBaseName("v1.4.0"), "linuxkit-1.4.0");
  EXPECT_EQ(buildBaseName("1.4.0"), "linuxkit-1.4.0");
  EXPECT_EQ(platformArch("linux/arm64"), "arm64");
  EXPECT_EQ(platformArch("arm64"), "amd64");
  EXPECT_EQ(platformArch("linux/arm64/v8"), "amd64");
  EXPECT_EQ(getArtifactPath("/d", "linuxkit-1.4.0-arm64", "qcow2-bios"), "/d/linuxkit-1.4.0-arm64.qcow2");
  EXPECT_EQ(buildLinuxKitArgs("/c.yml", "iso", "n", "/d", "amd64"),
            (std::vector<std::string>{"build", "-format", "iso", "-name", "n", "-dir", "/d", "/c.yml"}));
  EXPECT_EQ(buildLinuxKitArgs("/c.yml", "iso", "n", "/d", "arm64"),
            (std::vector<std::string>{"build", "-format", "iso", "-name", "n", "-dir", "/d", "-arch", "arm64",
                                      "/c.yml"}));
  // The numbers in formats aren't strings and leave the list empty instead of iso, while the
  // absent platforms key keeps its default.
  LinuxKitConfig cfg = parseLinuxKitConfig({{"formats", {1, 2}}, {"config", "lk.yml"}}, "/p");
  EXPECT_TRUE(cfg.Formats.empty());
  EXPECT_EQ(cfg.Config, "/p/lk.yml");
  EXPECT_EQ(cfg.Platforms, (std::vector<std::string>{"linux/amd64"}));
}

// Platforms are the outer loop: both amd64 commands come before the arm64 ones, and only the
// latter carry -arch.
TEST_F(LinuxKitTest, DryRunBlock) {
  ASSERT_TRUE(Publish({{"platforms", {"linux/amd64", "linux/arm64"}}, {"formats", {"iso", "docker"}}}, true));
  std::string d = Dist();
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: LinuxKit Build & Publish ===\n\n"
            "Repository:    acme/tool\n"
            "Version:       v1.2.3\n"
            "Config:        " + Yml() + "\n"
            "Formats:       iso, docker\n"
            "Platforms:     linux/amd64, linux/arm64\n"
            "\n"
            "Would execute commands:\n"
            "  linuxkit build -format iso -name linuxkit-1.2.3-amd64 -dir " + d + " " + Yml() + "\n"
            "  linuxkit build -format docker -name linuxkit-1.2.3-amd64 -dir " + d + " " + Yml() + "\n"
            "  linuxkit build -format iso -name linuxkit-1.2.3-arm64 -dir " + d + " -arch arm64 " + Yml() + "\n"
            "  linuxkit build -format docker -name linuxkit-1.2.3-arm64 -dir " + d + " -arch arm64 " + Yml() + "\n"
            "\n"
            "Would upload artifacts to release:\n"
            "  - linuxkit-1.2.3-amd64.iso\n"
            "  - linuxkit-1.2.3-amd64.docker.tar\n"
            "    Usage: docker load < linuxkit-1.2.3-amd64.docker.tar\n"
            "  - linuxkit-1.2.3-arm64.iso\n"
            "  - linuxkit-1.2.3-arm64.docker.tar\n"
            "    Usage: docker load < linuxkit-1.2.3-arm64.docker.tar\n"
            "\n=== END DRY RUN ===\n");
  // The version probe is the one linuxkit call a preview makes, and the output folder isn't
  // created.
  EXPECT_EQ(bin.Calls("linuxkit"), (Calls{{"version"}}));
  EXPECT_FALSE(base::Exists(project + "/dist"));
}

TEST_F(LinuxKitTest, FourBuildsThenFourUploadsInOrder) {
  ASSERT_TRUE(Publish({{"platforms", {"linux/amd64", "linux/arm64"}}, {"formats", {"iso", "qcow2-bios"}}}, false));
  std::string d = Dist();
  EXPECT_EQ(bin.Calls("linuxkit"),
            (Calls{{"version"},
                   {"build", "-format", "iso", "-name", "linuxkit-1.2.3-amd64", "-dir", d, Yml()},
                   {"build", "-format", "qcow2-bios", "-name", "linuxkit-1.2.3-amd64", "-dir", d, Yml()},
                   {"build", "-format", "iso", "-name", "linuxkit-1.2.3-arm64", "-dir", d, "-arch", "arm64", Yml()},
                   {"build", "-format", "qcow2-bios", "-name", "linuxkit-1.2.3-arm64", "-dir", d, "-arch", "arm64",
                    Yml()}}));
  Calls uploads;
  for (const char* f : {"linuxkit-1.2.3-amd64.iso", "linuxkit-1.2.3-amd64.qcow2", "linuxkit-1.2.3-arm64.iso",
                        "linuxkit-1.2.3-arm64.qcow2"}) {
    uploads.push_back({"release", "upload", "v1.2.3", d + "/" + f, "--repo", "acme/tool"});
  }
  EXPECT_EQ(bin.Calls("gh"), uploads);
  EXPECT_EQ(out.str(), "Building LinuxKit image: linuxkit-1.2.3-amd64 (iso)\n"
                       "Building LinuxKit image: linuxkit-1.2.3-amd64 (qcow2-bios)\n"
                       "Building LinuxKit image: linuxkit-1.2.3-arm64 (iso)\n"
                       "Building LinuxKit image: linuxkit-1.2.3-arm64 (qcow2-bios)\n");
}

// The platform arm64 has no slash, so both the image name and the arguments are those of amd64.
// The load hint comes from the upload loop, so it is printed after both Building lines, and img
// gets none.
TEST_F(LinuxKitTest, PlatformsWithoutOneSlashBuildAsAmd64AndDockerImagesGetTheLoadHint) {
  ASSERT_TRUE(Publish({{"platforms", {"arm64"}}, {"formats", {"docker", "img"}}}, false));
  auto calls = bin.Calls("linuxkit");
  // The probe plus two builds; asserted so that calls[1], the first build, can be read.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"build", "-format", "docker", "-name", "linuxkit-1.2.3-amd64",
                                                "-dir", Dist(), Yml()}));
  // Second upload, fourth argument: the path follows release, upload and the tag.
  EXPECT_EQ(bin.Calls("gh")[1][3], Dist() + "/linuxkit-1.2.3-amd64.img");
  EXPECT_EQ(out.str(), "Building LinuxKit image: linuxkit-1.2.3-amd64 (docker)\n"
                       "Building LinuxKit image: linuxkit-1.2.3-amd64 (img)\n"
                       "  Load with: docker load < linuxkit-1.2.3-amd64.docker.tar\n");
}

// Builds run iso then docker for amd64, so the failure hits the second one. The first image stays
// on disk, and gh isn't called because uploads wait for all builds.
TEST_F(LinuxKitTest, ABuildFailureKeepsEarlierImagesAndUploadsNothing) {
  env.Set("LK_FAIL", "docker");
  auto st = Publish({{"platforms", {"linux/amd64", "linux/arm64"}}, {"formats", {"iso", "docker"}}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit.Publish: build failed for linux/amd64/docker: exit status 1");
  EXPECT_TRUE(base::IsFile(Dist() + "/linuxkit-1.2.3-amd64.iso"));
  EXPECT_TRUE(bin.Calls("gh").empty());
}

// The empty settings object gives the defaults, one iso for linux/amd64, so each run has a single
// image to lose or upload.
TEST_F(LinuxKitTest, AnImageMissingAfterTheBuildAndAFailedUpload) {
  env.Set("LK_NOFILE", "1");
  auto st = Publish(Loose::object(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit.Publish: artifact not found after build: " + Dist() + "/linuxkit-1.2.3-amd64.iso");
  // Cleared so that the second run gets past the file check and reaches the failing gh.
  env.Set("LK_NOFILE", std::nullopt);
  bin.Add("gh", {.exit_code = 1});
  st = Publish(Loose::object(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit.Publish: failed to upload linuxkit-1.2.3-amd64.iso: "
                               "github.UploadArtifact: failed to upload " + Dist() +
                                   "/linuxkit-1.2.3-amd64.iso: exit status 1");
}

// Three failures in turn, each in a dry run: a relative config path that doesn't exist, the
// default file deleted, then a failing tool. The file is still gone in the last case, yet the
// tool's message comes back, which shows that the probe runs before the config check.
TEST_F(LinuxKitTest, MissingConfigOrToolStopsEvenADryRun) {
  auto st = Publish({{"config", "other.yml"}}, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit.Publish: config file not found: " + project + "/other.yml");
  ::unlink(Yml().c_str());
  st = Publish(Loose::object(), true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit.Publish: config file not found: " + Yml());
  bin.Add("linuxkit", {.exit_code = 127});
  st = Publish(Loose::object(), true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "linuxkit: linuxkit CLI not found. Install it from https://github.com/linuxkit/linuxkit");
  EXPECT_EQ(out.str(), "");
}

// With an empty repo setting the lookup turns to the git remote, which fails here. rfind with
// position 0 tests for a prefix, so only the start of the message is compared.
TEST_F(LinuxKitTest, RepositoryFailure) {
  cfg.repo = "";
  auto st = Publish(Loose::object(), true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("linuxkit.Publish: could not determine repository: failed to get git remote: ", 0), 0u);
}

}  // namespace
}  // namespace nolk::release::publishers
