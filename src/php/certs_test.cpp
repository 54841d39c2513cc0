#include "php/certs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

// A home folder and fake programs of the test's own.
struct Fixture {
  nolk::testing::TempDir tmp;
  std::string home = tmp.Sub("home");
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  nolk::testing::ScopedEnv env;
  Fixture() {
    env.Set("HOME", home);
    env.Set("PATH", bin.OnlyPathEnv());
  }
  // A mkcert that writes the two files it is asked for.
  void addMkcert(int exitCode = 0, const std::string& out = "") {
    bin.Add("mkcert",
            {.stdout_text = out,
             .exit_code = exitCode,
             .script = "[ \"$1\" = -cert-file ] && echo cert >\"$2\" && echo key >\"$4\""});
  }
  std::string ssl() const { return home + "/.nolk/ssl"; }
};

TEST(CertsTest, PathsAndDefaultFolder) {
  Fixture f;
  EXPECT_FALSE(base::IsDir(f.ssl()));
  // False because no file exists yet, though the call still leaves the folder behind, as the next
  // check shows.
  EXPECT_FALSE(CertsExist("localhost", {}));
  EXPECT_TRUE(base::IsDir(f.ssl())) << "asking creates the folder";
  auto paths = CertPaths("localhost", {});
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->cert, f.ssl() + "/localhost.pem");
  EXPECT_EQ(paths->key, f.ssl() + "/localhost-key.pem");
  auto own = CertPaths("My.App.test", {.Dir = f.tmp.path() + "/certs"});
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->cert, f.tmp.path() + "/certs/My.App.test.pem");
  EXPECT_TRUE(base::IsDir(f.tmp.path() + "/certs"));
}

TEST(CertsTest, DomainMustStayInsideTheFolder) {
  Fixture f;
  // Separators and dots could lead out of the folder, and a leading dash would reach mkcert as an
  // option.
  for (const char* bad : {"../evil", "a/b", "-install", "..", ""}) {
    auto p = CertPaths(bad, {});
    ASSERT_FALSE(p.has_value()) << bad;
    EXPECT_EQ(p.error().text(), "invalid domain " + Quote(bad));
    EXPECT_FALSE(CertsExist(bad, {}));
  }
}

TEST(CertsTest, FolderCannotBeMade) {
  Fixture f;
  // A plain file where the parent folder belongs makes mkdir fail.
  nolk::testing::WriteFile(f.home + "/.nolk", "not a folder");
  auto dir = GetSSLDir({});
  ASSERT_FALSE(dir.has_value());
  EXPECT_TRUE(dir.error().text().starts_with("failed to create SSL directory: mkdir "))
      << dir.error().text();
}

TEST(CertsTest, BothFilesPresentNeedNoMkcert) {
  Fixture f;
  nolk::testing::WriteFile(f.ssl() + "/app.test.pem", "c");
  nolk::testing::WriteFile(f.ssl() + "/app.test-key.pem", "k");
  EXPECT_TRUE(CertsExist("app.test", {}));
  // Shows that the success below can't have come from running mkcert.
  EXPECT_FALSE(IsMkcertInstalled());
  auto paths = SetupSSLIfNeeded("app.test", {});
  ASSERT_TRUE(paths.has_value()) << paths.error().text();
  EXPECT_EQ(paths->cert, f.ssl() + "/app.test.pem");
  EXPECT_EQ(nolk::testing::ReadFile(paths->cert), "c");
}

TEST(CertsTest, CertificateWithoutKeyIsMadeAgain) {
  Fixture f;
  f.addMkcert();
  nolk::testing::WriteFile(f.ssl() + "/app.test.pem", "old");
  EXPECT_FALSE(CertsExist("app.test", {}));
  auto paths = SetupSSLIfNeeded("app.test", {});
  ASSERT_TRUE(paths.has_value()) << paths.error().text();
  // The order matters: the authority is installed before the certificate is requested.
  EXPECT_EQ(f.bin.Calls("mkcert"),
            (std::vector<std::vector<std::string>>{
                {"-install"},
                {"-cert-file", f.ssl() + "/app.test.pem", "-key-file",
                 f.ssl() + "/app.test-key.pem", "app.test", "localhost", "127.0.0.1", "::1"}}));
  EXPECT_EQ(nolk::testing::ReadFile(paths->cert), "cert\n");
  EXPECT_EQ(nolk::testing::ReadFile(paths->key), "key\n");
  EXPECT_TRUE(CertsExist("app.test", {}));
}

TEST(CertsTest, Failures) {
  {
    Fixture f;
    auto st = SetupSSL("localhost", {});
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(),
              "mkcert is not installed. Install it with: brew install mkcert (macOS) or see "
              "https://github.com/FiloSottile/mkcert");
  }
  {
    Fixture f;
    f.addMkcert(1, "no trust store\n");
    auto st = SetupSSL("localhost", {});
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), "failed to install mkcert CA: exit status 1\nno trust store\n");
    // A failed install ends the setup, so no certificate is requested.
    EXPECT_EQ(f.bin.Calls("mkcert").size(), 1u);
  }
  {
    Fixture f;
    // Lets the install pass, so that the failure comes from the second call.
    f.bin.Add("mkcert", {.script = "[ \"$1\" = -install ] && exit 0; echo bad name >&2; exit 2"});
    auto st = SetupSSLIfNeeded("localhost", {});
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), "failed to generate certificates: exit status 2\nbad name\n");
  }
}

}  // namespace
}  // namespace nolk::php
