/*
 * Checks LinuxKitBuilder with a shell script in place of linuxkit that creates the image files the
 * builder then has to find. FakeLinuxKit takes an optional last script step, so a test can choose
 * which files appear or make the run fail. The tests cover the choice of config file, the
 * arguments of each run, the skipping of other systems, the search for the image and the error
 * texts. GetFormatExtension and Detect are tested directly, without the fake.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/builders/builder_fixture.h"
#include "build/builders/builders.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::ScopedEnv;

// linuxkit writes <dir>/<name><ext> for the format it is given, where ext
// follows the format table (the fake knows iso and qcow2), or what the test says.
struct FakeLinuxKit : testsupport::BuilderFixture {
  // The script reads its arguments by position: $3, $5 and $7 are the values of -format, -name and
  // -dir. This works because the builder puts -arch after them; changing that order would make the
  // fake write to the wrong place.
  explicit FakeLinuxKit(const std::string& make = "") : BuilderFixture("proj", "proj/dist") {
    std::string script =
        "fmt=$3; name=$5; dir=$7\n"
        "case $fmt in iso*) ext=.iso;; qcow2*) ext=.qcow2;; *) ext=.$fmt;; esac\n";
    // A custom step replaces just the touch and can still use $dir, $name and $ext set above.
    script += make.empty() ? "touch \"$dir/$name$ext\"" : make;
    bin.Add("linuxkit", {.script = script});
  }
  ArtifactsResult build(Config cfg, std::vector<Target> targets) {
    return Build(LinuxKitBuilder(), std::move(cfg), targets);
  }
};

TEST(LinuxKitBuilderTest, FirstTemplateByNameEachTargetAndFormat) {
  FakeLinuxKit f;
  // b.yml is written before a.yml, so picking a.yml shows that the order is by name and not by
  // creation.
  f.tmp.Write("proj/.nolk/linuxkit/b.yml", "kernel: {}\n");
  std::string a = f.tmp.Write("proj/.nolk/linuxkit/a.yml", "kernel: {}\n");
  auto got =
      f.build({.Formats = {"iso-bios", "qcow2-bios"}}, {{"linux", "amd64"}, {"linux", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  const std::string d = f.dist;
  // Targets form the outer loop and formats the inner one. "-arch" appears for arm64 alone, and
  // the config file always comes last.
  EXPECT_THAT(
      f.bin.Calls("linuxkit"),
      ElementsAre(ElementsAre("build", "-format", "iso-bios", "-name", "a-amd64", "-dir", d, a),
                  ElementsAre("build", "-format", "qcow2-bios", "-name", "a-amd64", "-dir", d, a),
                  ElementsAre("build", "-format", "iso-bios", "-name", "a-arm64", "-dir", d,
                              "-arch", "arm64", a),
                  ElementsAre("build", "-format", "qcow2-bios", "-name", "a-arm64", "-dir", d,
                              "-arch", "arm64", a)));
  // The artifacts follow the order of the runs, and both bios formats map to their plain
  // extensions, .iso and .qcow2.
  EXPECT_THAT(got.artifacts, ElementsAre(Artifact{d + "/a-amd64.iso", "linux", "amd64", ""},
                                         Artifact{d + "/a-amd64.qcow2", "linux", "amd64", ""},
                                         Artifact{d + "/a-arm64.iso", "linux", "arm64", ""},
                                         Artifact{d + "/a-arm64.qcow2", "linux", "arm64", ""}));
  EXPECT_EQ(f.out.str(),
            "Building LinuxKit image: a-amd64 (iso-bios, amd64)\n"
            "Building LinuxKit image: a-amd64 (qcow2-bios, amd64)\n"
            "Building LinuxKit image: a-arm64 (iso-bios, arm64)\n"
            "Building LinuxKit image: a-arm64 (qcow2-bios, arm64)\n");
}

TEST(LinuxKitBuilderTest, DefaultsAndSkippedTargets) {
  FakeLinuxKit f;
  std::string file = f.tmp.Write("proj/linuxkit.yml", "kernel: {}\n");
  f.tmp.Write("proj/.nolk/linuxkit/a.yml", "kernel: {}\n");  // linuxkit.yml comes first
  auto got = f.build({}, {});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // Empty settings give one amd64 run in qcow2-bios, named after linuxkit.yml.
  EXPECT_THAT(f.bin.Calls("linuxkit"),
              ElementsAre(ElementsAre("build", "-format", "qcow2-bios", "-name", "linuxkit-amd64",
                                      "-dir", f.dist, file)));
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{f.dist + "/linuxkit-amd64.qcow2", "linux", "amd64", ""}));

  FakeLinuxKit g;
  // The config file is needed even though nothing gets built, because the builder looks for it
  // before it goes through the targets.
  g.tmp.Write("proj/linuxkit.yml", "kernel: {}\n");
  auto skipped = g.build({.Name = "img"}, {{"darwin", "arm64"}, {"windows", "amd64"}});
  ASSERT_TRUE(skipped.ok()) << skipped.status.error().text();
  EXPECT_THAT(skipped.artifacts, IsEmpty());
  // Skipping happens before the tool is started, so the output holds just the two skip lines.
  EXPECT_TRUE(g.bin.Calls("linuxkit").empty());
  EXPECT_EQ(g.out.str(),
            "Skipping darwin/arm64 (LinuxKit only supports Linux)\n"
            "Skipping windows/amd64 (LinuxKit only supports Linux)\n");
}

TEST(LinuxKitBuilderTest, LocatesImagesByFallbacks) {
  // Each row gives a format, the script step that creates files, and the file the builder should
  // report for the name img-amd64.
  struct Case {
    const char* desc;
    std::string format;
    std::string make;
    std::string want;  // in dist; empty means not found
  } cases[] = {
      {"foo-bios expects .foo", "foo-bios", "touch \"$dir/$name.foo\"", "img-amd64.foo"},
      {"-efi variant", "raw", "touch \"$dir/$name-efi.raw\"", "img-amd64-efi.raw"},
      {"-bios before -efi", "raw", "touch \"$dir/$name-efi.raw\" \"$dir/$name-bios.raw\"",
       "img-amd64-bios.raw"},
      {"any known image extension", "gcp", "touch \"$dir/$name-x.txt\" \"$dir/$name-y.vhd\"",
       "img-amd64-y.vhd"},
      {"nothing usable", "gcp", "touch \"$dir/$name.img.tar.gz\"x", ""},
  };
  for (const auto& c : cases) {
    // A new fixture per row keeps the images of one case from satisfying the search of the next.
    FakeLinuxKit f(c.make);
    f.tmp.Write("proj/linuxkit.yml", "kernel: {}\n");
    auto got = f.build({.Name = "img", .Formats = {c.format}}, {{"linux", "amd64"}});
    // The last row creates img-amd64.img.tar.gzx, which has neither an expected name nor a known
    // image extension, so the search runs to its end. The error names just the first path tried.
    if (c.want.empty()) {
      EXPECT_EQ(got.status.error().text(),
                "linuxkit.Build: artifact not found after build: expected " + f.dist +
                    "/img-amd64" + GetFormatExtension(c.format))
          << c.desc;
      continue;
    }
    // Ends the test on failure, so at(0) below is reached just after a successful build.
    ASSERT_TRUE(got.ok()) << c.desc << ": " << got.status.error().text();
    // In the vhd row img-amd64-x.txt sorts first but is passed over because .txt is no image
    // extension.
    EXPECT_EQ(got.artifacts.at(0).Path, f.dist + "/" + c.want) << c.desc;
  }
}

TEST(LinuxKitBuilderTest, Failures) {
  {
    FakeLinuxKit f;
    EXPECT_EQ(f.build({}, {}).status.error().text(),
              "linuxkit.Build: no LinuxKit config file found. Specify with --config or create "
              "linuxkit.yml");
    // An explicit path bypasses the search, so the message names that path and does not report
    // that no config was found.
    EXPECT_EQ(f.build({.LinuxKitConfig = "nope.yml"}, {}).status.error().text(),
              "linuxkit.Build: config file not found: nope.yml");
  }
  {
    // "exit 3" takes the place of the touch, and its status must show up in the message next to
    // arch and format.
    FakeLinuxKit f("exit 3");
    f.tmp.Write("proj/linuxkit.yml", "kernel: {}\n");
    auto got = f.build({.Formats = {"iso"}}, {{"linux", "arm64"}});
    EXPECT_EQ(got.status.error().text(),
              "linuxkit.Build: build failed for arm64/iso: exit status 3");
    EXPECT_THAT(got.artifacts, IsEmpty());
  }
  {
    nolk::testing::TempDir tmp;
    ScopedEnv path("PATH", tmp.Sub("empty"));
    // Only fails here when the fixed install folders lack linuxkit too.
    if (LookupTool("linuxkit").empty()) {
      EXPECT_EQ(LinuxKitBuilder().Build({}, {.ProjectDir = tmp.path()}, {}).status.error().text(),
                "linuxkit: linuxkit CLI not found. Install with: brew install linuxkit (macOS) or "
                "see https://github.com/linuxkit/linuxkit");
    }
  }
}

TEST(LinuxKitBuilderTest, FormatExtensions) {
  struct Case {
    const char* format;
    const char* ext;
  } cases[] = {{"iso", ".iso"},         {"iso-bios", ".iso"}, {"iso-efi", ".iso"},
               {"raw", ".raw"},         {"raw-bios", ".raw"}, {"raw-efi", ".raw"},
               {"aws", ".raw"},         {"qcow2", ".qcow2"},  {"qcow2-bios", ".qcow2"},
               {"qcow2-efi", ".qcow2"}, {"vmdk", ".vmdk"},    {"vhd", ".vhd"},
               {"gcp", ".img.tar.gz"},  {"foo-bios", ".foo"}, {"foo-efi", ".foo-efi"},
               {"tar", ".tar"}};
  // Covers the listed formats and the fallback, where just "-bios" is trimmed: "foo-bios" gives
  // ".foo" but "foo-efi" gives ".foo-efi".
  for (const auto& c : cases) EXPECT_EQ(GetFormatExtension(c.format), c.ext) << c.format;
}

TEST(LinuxKitBuilderTest, Detect) {
  nolk::testing::TempDir a, b, none;
  // Empty files are enough, as detection looks at names and not at contents.
  a.Write("linuxkit.yml", "");
  b.Write(".nolk/linuxkit/x.yml", "");
  // The template search matches "*.yml", so a file ending in .yaml does not count.
  none.Write(".nolk/linuxkit/x.yaml", "");
  EXPECT_TRUE(*LinuxKitBuilder().Detect(a.path()));
  EXPECT_TRUE(*LinuxKitBuilder().Detect(b.path()));
  EXPECT_FALSE(*LinuxKitBuilder().Detect(none.path()));
  EXPECT_EQ(LinuxKitBuilder().Name(), "linuxkit");
}

}  // namespace
}  // namespace nolk::build::builders
