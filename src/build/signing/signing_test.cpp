/*
 * Drives the signing functions with fake tools in a temporary folder and checks the exact command
 * lines, progress text and error text. Fakes supplies the folder, tools and artifacts, and each
 * test points PATH at the fakes before it calls the code. The bin.Calls lists then show which
 * tools ran and with which arguments. The last test uses a real gpg with its own key to show that
 * the signature verifies.
 */
#include "build/signing/signing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "build/test_support.h"
#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::build::signing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::PathExists;
using testsupport::ScopedEnv;

// Complete settings with Notarize left false; tests blank or switch single fields to reach one
// condition at a time.
SignConfig signConfig() {
  SignConfig c;
  c.Enabled = true;
  c.MacOS.Identity = "Developer ID Application: Brennik";
  c.MacOS.AppleID = "dev@example.com";
  c.MacOS.TeamID = "TEAM1";
  c.MacOS.AppPassword = "app-pw";
  c.GPG.Key = "ABCD";
  return c;
}

// codesign and xcrun are fakes; zip is the real one when present.
struct Fakes {
  // Members are initialised in the order written: the tool folder and both artifact files are
  // created inside tmp, so tmp has to come first.
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  std::string linuxBin = tmp.Write("dist/linux_amd64/app", "linux");
  std::string darwinBin = tmp.Write("dist/darwin_arm64/app", "darwin");
  std::ostringstream out;
  // Points at the out member of this same object, so a copied Fakes would still write to the
  // original's stream.
  Context ctx{.out = &out};
  std::vector<Artifact> artifacts{{linuxBin, "linux", "amd64"}, {darwinBin, "darwin", "arm64"}};

  Fakes() {
    bin.Add("codesign");
    bin.Add("xcrun");
    // The upload zip the real tool would write; a stale one makes it fail,
    // as zip -j would add to it.
    bin.Add("zip", {.script = "[ -e \"$2\" ] && exit 9; touch \"$2\""});
  }
};

// The single recorded call proves that the linux artifact was skipped, and the exact argument list
// pins the order of the options.
TEST(SignBinariesTest, SignsOnlyDarwinArtifacts) {
  Fakes f;
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  ASSERT_TRUE(SignBinaries(f.ctx, signConfig(), f.artifacts));
  EXPECT_EQ(f.out.str(), "  Signing " + f.darwinBin + "...\n");
  EXPECT_THAT(f.bin.Calls("codesign"),
              ElementsAre(ElementsAre("--sign", "Developer ID Application: Brennik", "--timestamp",
                                      "--options", "runtime", "--force", f.darwinBin)));
}

TEST(SignBinariesTest, QuietWithoutIdentityToolOrWhenDisabled) {
  Fakes f;
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  SignConfig noIdentity = signConfig();
  noIdentity.MacOS.Identity = "";
  SignConfig disabled = signConfig();
  disabled.Enabled = false;
  // The tool is present in both calls, so only the blank identity or the disabled flag can be what
  // prevents signing.
  ASSERT_TRUE(SignBinaries(f.ctx, noIdentity, f.artifacts));
  ASSERT_TRUE(SignBinaries(f.ctx, disabled, f.artifacts));
  EXPECT_EQ(f.out.str(), "");
  EXPECT_TRUE(f.bin.Calls("codesign").empty());

  // Hides the fakes behind an empty folder, so that a complete configuration still finds no
  // codesign.
  ScopedEnv empty("PATH", f.tmp.Sub("empty"));
  ASSERT_TRUE(SignBinaries(f.ctx, signConfig(), f.artifacts));
  EXPECT_EQ(f.out.str(), "");
}

TEST(SignBinariesTest, FailureCarriesTheToolOutput) {
  Fakes f;
  // Replaces the succeeding fake from the constructor with one that fails and writes to standard
  // error; the expected text then shows that this stream is captured too.
  f.bin.Add("codesign", {.stderr_text = "no identity found\n", .exit_code = 1});
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  auto st = SignBinaries(f.ctx, signConfig(), f.artifacts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to sign " + f.darwinBin +
                                   ": codesign.Sign: exit status 1\nOutput: no identity found\n");
  // The empty configuration has no identity, so Sign refuses before it runs a tool and the text
  // has no "Output:" part.
  EXPECT_EQ(MacOSSigner(MacOSConfig{}).Sign(f.ctx, f.darwinBin).error().text(),
            "codesign.Sign: codesign not available");
}

TEST(NotarizeBinariesTest, RunsZipSubmitAndStapleAndRemovesTheZip) {
  Fakes f;
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  // Plants a leftover archive. The fake zip exits with 9 when its target exists, so the run
  // succeeds only if Notarize removes this file first.
  f.tmp.Write("dist/darwin_arm64/app.zip", "stale upload");
  SignConfig c = signConfig();
  c.MacOS.Notarize = true;
  ASSERT_TRUE(NotarizeBinaries(f.ctx, c, f.artifacts));
  EXPECT_EQ(f.out.str(), "  Notarizing " + f.darwinBin + " (this may take a few minutes)...\n");
  const std::string zip = f.darwinBin + ".zip";
  EXPECT_THAT(f.bin.Calls("zip"), ElementsAre(ElementsAre("-j", zip, f.darwinBin)));
  EXPECT_THAT(f.bin.Calls("xcrun"),
              ElementsAre(ElementsAre("notarytool", "submit", zip, "--apple-id", "dev@example.com",
                                      "--team-id", "TEAM1", "--password", "app-pw", "--wait"),
                          ElementsAre("stapler", "staple", f.darwinBin)));
  // The fake zip created this file, so its absence shows that Notarize cleaned up after success.
  EXPECT_FALSE(PathExists(zip));
}

TEST(NotarizeBinariesTest, FailedSubmissionLeavesNoZip) {
  Fakes f;
  // LookPath has to run before PATH is narrowed below, or an installed zip would not be found.
  // Without one, the fake from the constructor stays in use.
  if (auto zip = proc::LookPath("zip")) f.bin.Link({"zip"});  // the real one, when there
  f.bin.Add("xcrun", {.stdout_text = "Invalid credentials", .exit_code = 1});
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  SignConfig c = signConfig();
  c.MacOS.Notarize = true;
  auto st = NotarizeBinaries(f.ctx, c, f.artifacts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to notarize " + f.darwinBin +
                                   ": codesign.Notarize: notarization failed: exit status 1\n"
                                   "Output: Invalid credentials");
  EXPECT_FALSE(PathExists(f.darwinBin + ".zip"));
  // One call means that the failed submission ended the sequence before stapling.
  EXPECT_EQ(f.bin.Calls("xcrun").size(), 1u);
}

TEST(NotarizeBinariesTest, StapleAndZipFailures) {
  Fakes f;
  // The first argument tells the two uses of xcrun apart: "notarytool" exits with 0 and "stapler"
  // with 65, so the failure comes from the last step.
  f.bin.Add("xcrun", {.script = "[ \"$1\" = stapler ] && { echo 'no ticket'; exit 65; }; exit 0"});
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  SignConfig c = signConfig();
  c.MacOS.Notarize = true;
  EXPECT_EQ(NotarizeBinaries(f.ctx, c, f.artifacts).error().text(),
            "failed to notarize " + f.darwinBin +
                ": codesign.Notarize: failed to staple: exit status 65\nOutput: no ticket\n");
  EXPECT_FALSE(PathExists(f.darwinBin + ".zip"));

  // PATH names the folder and not its contents, so a fake replaced now takes effect. xcrun would
  // still fail at stapling, but the zip error is reported because that step comes first.
  f.bin.Add("zip", {.stdout_text = "zip error: Nothing to do!", .exit_code = 12});
  EXPECT_EQ(NotarizeBinaries(f.ctx, c, f.artifacts).error().text(),
            "failed to notarize " + f.darwinBin +
                ": codesign.Notarize: failed to create zip: exit status 12\nOutput: zip error: "
                "Nothing to do!");
}

TEST(NotarizeBinariesTest, RequirementsAndCredentials) {
  Fakes f;
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  SignConfig c = signConfig();
  EXPECT_TRUE(NotarizeBinaries(f.ctx, c, f.artifacts));  // not requested
  c.MacOS.Notarize = true;
  c.Enabled = false;
  EXPECT_TRUE(NotarizeBinaries(f.ctx, c, f.artifacts));  // signing off
  c.Enabled = true;

  SignConfig noIdentity = c;
  noIdentity.MacOS.Identity = "";
  // The empty artifact list shows that availability is checked before any artifact is looked at.
  EXPECT_EQ(NotarizeBinaries(f.ctx, noIdentity, {}).error().text(),
            "notarization requested but codesign not available");

  SignConfig noTeam = c;
  noTeam.MacOS.TeamID = "";
  EXPECT_EQ(NotarizeBinaries(f.ctx, noTeam, f.artifacts).error().text(),
            "failed to notarize " + f.darwinBin +
                ": codesign.Notarize: missing Apple credentials (apple_id, team_id, app_password)");
  // Without darwin artifacts the credentials are never looked at.
  EXPECT_TRUE(NotarizeBinaries(f.ctx, noTeam, {{f.linuxBin, "linux", "amd64"}}));
  // No case above may reach a tool; this includes the missing team, which is refused before the
  // archive is made.
  EXPECT_TRUE(f.bin.Calls("xcrun").empty());
  EXPECT_TRUE(f.bin.Calls("zip").empty());
}

TEST(SignChecksumsTest, QuietWithoutKeyOrGpg) {
  Fakes f;
  std::string list = f.tmp.Write("dist/CHECKSUMS.txt", "x  app\n");
  ScopedEnv path("PATH", f.tmp.Sub("empty"));
  ASSERT_TRUE(SignChecksums(f.ctx, signConfig(), list));  // key set, gpg missing
  SignConfig noKey = signConfig();
  noKey.GPG.Key = "";
  ASSERT_TRUE(SignChecksums(f.ctx, noKey, list));
  EXPECT_EQ(f.out.str(), "");
  EXPECT_FALSE(PathExists(list + ".asc"));
  // Called directly, the signer reports an error for the same condition that SignChecksums passes
  // over in silence.
  EXPECT_EQ(GPGSigner("").Sign(f.ctx, list).error().text(),
            "gpg.Sign: gpg not available or key not configured");
}

// The arguments are recorded although the fake fails, so one run checks both the command line and
// the wrapped error text.
TEST(SignChecksumsTest, FailureCarriesTheOutput) {
  Fakes f;
  f.bin.Add("gpg", {.stderr_text = "gpg: skipped \"ABCD\": No secret key\n", .exit_code = 2});
  std::string list = f.tmp.Write("dist/CHECKSUMS.txt", "x  app\n");
  ScopedEnv path("PATH", f.bin.OnlyPathEnv());
  EXPECT_EQ(SignChecksums(f.ctx, signConfig(), list).error().text(),
            "failed to sign checksums: gpg.Sign: exit status 2\nOutput: gpg: skipped \"ABCD\": No "
            "secret key\n");
  EXPECT_THAT(f.bin.Calls("gpg"),
              ElementsAre(ElementsAre("--detach-sign", "--armor", "--local-user", "ABCD",
                                      "--output", list + ".asc", list)));
}

// Real gpg with a throw-away key: the signature lies beside the list,
// is ASCII-armoured and verifies; a second run replaces it.
TEST(SignChecksumsTest, RealGpgSignatureVerifies) {
  if (!proc::LookPath("gpg")) GTEST_SKIP() << "gpg missing";
  nolk::testing::TempDir tmp;
  std::string home = tmp.Sub("gnupg");
  ::chmod(home.c_str(), 0700);
  // Child processes inherit this, so key generation, signing and verification all use the
  // temporary home and leave the user's own keyring alone.
  ScopedEnv gnupg("GNUPGHOME", home);
  // Batch mode with an empty passphrase over loopback lets gpg create the key without a prompt,
  // and later lets it sign without one. The key expires after one day.
  nolk::testing::Sh({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
                     "--quick-generate-key", "Nolk Test <test@example.com>", "ed25519", "sign",
                     "1d"});
  std::string list =
      tmp.Write("dist/CHECKSUMS.txt", std::string(64, 'a') + "  app_linux_amd64.tar.gz\n");
  std::ostringstream out;
  SignConfig c;
  c.Enabled = true;
  c.GPG.Key = "test@example.com";
  // The second pass finds the .asc file of the first. It succeeds only because Sign removes that
  // file before gpg runs.
  for (int run = 0; run < 2; run++) {
    auto st = SignChecksums({.out = &out}, c, list);
    ASSERT_TRUE(st) << st.error().text();
  }
  EXPECT_EQ(out.str(), "  Signing " + list + " with GPG...\n  Signing " + list + " with GPG...\n");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test for the
  // ASCII armour.
  std::string asc = nolk::testing::ReadFile(list + ".asc");
  EXPECT_EQ(asc.rfind("-----BEGIN PGP SIGNATURE-----", 0), 0u);
  auto verify = proc::Run({.argv = {"gpg", "--verify", list + ".asc", list}});
  EXPECT_TRUE(verify.ok()) << verify.err;

  // Changes the list but keeps the signature; verification must now fail, which shows that the
  // signature covers the content of the list.
  tmp.Write("dist/CHECKSUMS.txt", "tampered\n");
  EXPECT_FALSE(proc::Run({.argv = {"gpg", "--verify", list + ".asc", list}}).ok());
  // Stop the agent the key generation started in the temporary home.
  (void)proc::Run({.argv = {"gpgconf", "--kill", "gpg-agent"}});
}

}  // namespace
}  // namespace nolk::build::signing
