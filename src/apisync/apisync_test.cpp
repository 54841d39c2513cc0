/*
 * Checks the alias generator at three levels: the title-casing of names, the rendered text, and
 * whole runs over a temporary project tree. The run tests write small Go files, call runSync and
 * then look at which files exist and what they hold. Expected texts are built from a shared header
 * and footer, with symbol blocks in between.
 */
#include "apisync/apisync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/kit.h"

namespace nolk::apisync {
namespace {

// Everything up to the first symbol block for a service named auth, including the blank line after
// the imports.
const char* kHeader =
    "// package auth provides the public API for the auth service.\n"
    "package auth\n"
    "\n"
    "import (\n"
    "\t// Import the internal implementation with an alias.\n"
    "\timpl \"github.com/brennik/nolk/pkg/auth\"\n"
    "\n"
    "\t// Import the nolk contracts to re-export the interface.\n"
    "\t\"github.com/brennik/nolk/pkg/nolk\"\n"
    ")\n"
    "\n";
// Opens with the two line ends that the renderer puts after the last symbol, or straight after the
// header when there are none.
const char* kFooter =
    "\n\n// Auth is the public interface for the auth service.\n"
    "type Auth = nolk.Auth\n";

// "my-svc" against "snake_case" pins down which characters split words. "ǆungla" would fail if
// upper case were used in place of title case, and "日本" shows that letters without case pass
// through.
TEST(TitleCase, Words) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"auth", "Auth"},   {"myService", "Myservice"},   {"HTTP", "Http"}, {"my-svc", "My-Svc"},
      {"v2api", "V2api"}, {"snake_case", "Snake_case"}, {"", ""},
      // Letters, not bytes.
      {"élan", "Élan"},   {"xÖy", "Xöy"},   {"ÄRGER", "Ärger"}, {"ǆungla", "ǅungla"},
      {"ωmega", "Ωmega"}, {"日本", "日本"}};
  for (const auto& c : cases) EXPECT_EQ(titleCase(c.in), c.want) << c.in;
}

// The prefix is handed in here, while the sync tests below expect the same header from the
// built-in prefix, so they also fix that constant's value.
TEST(RenderPublicAPI, NoSymbols) {
  EXPECT_EQ(renderPublicAPI({"auth", {}, "Auth"}, "github.com/brennik/nolk/pkg"),
            std::string(kHeader) + kFooter);
}

TEST(SyncFiles, FourKindsAndTheSkippedEntries) {
  testing::TempDir tmp;
  // Holds one exported declaration of each kind, plus what must stay out: a method, an unexported
  // type and an unexported function. Default precedes New, so the check on the output also covers
  // source order.
  tmp.Write("pkg/auth/auth.go", R"go(package auth

type Service struct{}

const Version = "1"

var Default = New()

func New() *Service { return &Service{} }

func (s *Service) Login() error { return nil }

type session struct{}

func helper() {}
)go");
  // Lies beside the main file and exports a function; its absence from the output shows that only
  // auth.go is read.
  tmp.Write("pkg/auth/other.go", "package auth\n\nfunc Other() {}\n");
  // The folder has Go code but no billing.go, so it must be skipped without an error.
  tmp.Write("pkg/billing/service.go", "package billing\n\nfunc Charge() {}\n");
  tmp.Write("pkg/nolk/nolk.go", "package nolk\n\ntype Auth interface{}\n");
  tmp.Write("pkg/README.md", "not a service\n");
  ASSERT_TRUE(runSync(tmp.path())) << "sync failed";

  std::string want = std::string(kHeader) +
                     "\n"
                     "// Service is the public type for the Service service. It is a type alias\n"
                     "// to the underlying implementation, making it transparent to the user.\n"
                     "type Service = impl.Service\n"
                     "\n"
                     "\n"
                     "// Version is a public constant that points to the real constant in the "
                     "implementation package.\n"
                     "const Version = impl.Version\n"
                     "\n"
                     "\n"
                     "// Default is a public variable that points to the real variable in the "
                     "implementation package.\n"
                     "var Default = impl.Default\n"
                     "\n"
                     "\n"
                     "// New is a public function that points to the real function in the "
                     "implementation package.\n"
                     "var New = impl.New\n"
                     "\n" +
                     kFooter;
  EXPECT_EQ(testing::ReadFile(tmp.path() + "/auth/auth.go"), want);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() + "/auth/auth.go").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(::stat((tmp.path() + "/billing").c_str(), &st), 0) << "a service without its main file";
  EXPECT_NE(::stat((tmp.path() + "/nolk").c_str(), &st), 0) << "the contracts package";
  EXPECT_NE(::stat((tmp.path() + "/README.md").c_str(), &st), 0);
}

TEST(SyncFiles, ReplacesWholeFiles) {
  testing::TempDir tmp;
  tmp.Write("pkg/auth/auth.go", "package auth\n");
  // The old content is far longer than the new text, so writing over it without truncating would
  // leave a tail of x's and fail the comparison.
  tmp.Write("auth/auth.go", std::string(5000, 'x'));
  ASSERT_TRUE(runSync(tmp.path()));
  EXPECT_EQ(testing::ReadFile(tmp.path() + "/auth/auth.go"), std::string(kHeader) + kFooter);
}

// The steps share one tree and build on each other: each repairs or removes the previous obstacle
// before adding its own, so their order matters.
TEST(SyncFiles, Failures) {
  testing::TempDir tmp;
  auto none = runSync(tmp.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "failed to read pkg directory: open " + tmp.path() + "/pkg: no such file or directory");

  // Services in name order: "alpha" is written before "beta" fails to parse.
  tmp.Write("pkg/alpha/alpha.go", "package alpha\n");
  // "this" is an ordinary identifier at the start of the third line, hence position 3:1 and "found
  // this" in the message.
  tmp.Write("pkg/beta/beta.go", "package beta\n\nthis is not go\n");
  tmp.Write("pkg/gamma/gamma.go", "package gamma\n");
  auto bad = runSync(tmp.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "error getting symbols for service 'beta': " + tmp.path() +
                                    "/pkg/beta/beta.go:3:1: expected declaration, found this");
  struct stat st {};
  // Output written before the failure stays, and gamma, which comes after beta, is never reached.
  EXPECT_EQ(::stat((tmp.path() + "/alpha/alpha.go").c_str(), &st), 0);
  EXPECT_NE(::stat((tmp.path() + "/gamma").c_str(), &st), 0);

  // A plain file where the output folder belongs.
  tmp.Write("pkg/beta/beta.go", "package beta\n");
  // The source parses again by now, so the run gets as far as the output step and fails there.
  tmp.Write("beta", "in the way\n");
  auto gen = runSync(tmp.path());
  ASSERT_FALSE(gen);
  // rfind with position 0 can match only at the start. Just the prefix is compared, as the rest of
  // the message comes from the failed file operation.
  EXPECT_EQ(gen.error().text().rfind("error generating public API file for service 'beta': ", 0),
            0u)
      << gen.error().text();

  // A service folder whose name is no Go identifier: refused by name,
  // nothing written for it.
  ::unlink((tmp.path() + "/beta").c_str());
  // A digit sorts before letters, so this folder is met first and the run stops before alpha.
  tmp.Write("pkg/9lives/9lives.go", "package lives\n");
  // The package clause "mysvc" is valid Go; it is the folder name that gets refused.
  tmp.Write("pkg/my-svc/my-svc.go", "package mysvc\n");
  auto notIdent = runSync(tmp.path());
  ASSERT_FALSE(notIdent);
  EXPECT_EQ(notIdent.error().text(), "service name '9lives' is not a Go identifier");
  EXPECT_NE(::stat((tmp.path() + "/9lives").c_str(), &st), 0);
  ::unlink((tmp.path() + "/pkg/9lives/9lives.go").c_str());
  // Without its main file 9lives is skipped although the folder is still there, so the run passes
  // alpha, beta and gamma and stops at my-svc.
  notIdent = runSync(tmp.path());
  ASSERT_FALSE(notIdent);
  EXPECT_EQ(notIdent.error().text(), "service name 'my-svc' is not a Go identifier");
  EXPECT_NE(::stat((tmp.path() + "/my-svc").c_str(), &st), 0);
}

}  // namespace
}  // namespace nolk::apisync
