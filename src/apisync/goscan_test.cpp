/*
 * Feeds Go snippets held in string literals to the scanner and compares what comes back with fixed
 * text. Accepted sources are flattened by names() into one string, so a single comparison covers
 * kind, name, order and the absence of extras. Rejected sources are checked by their full message,
 * line and column included. The two identifier predicates are run over tables of short strings,
 * some of which are not valid UTF-8.
 */
#include "apisync/goscan.h"

#include <gtest/gtest.h>

namespace nolk::apisync {
namespace {

std::string names(const std::vector<Decl>& decls) {
  std::string out;
  for (const auto& d : decls) out += d.Kind + " " + d.Name + "\n";
  return out;
}

// The brackets in "}{)(" and in the raw string are unbalanced, so the source passes only if
// literals are skipped as whole tokens.
TEST(TopLevelDecls, EveryFormOfDeclaration) {
  auto decls = TopLevelDecls(R"go(// Package auth does things.
package auth

import (
	"fmt"
	str "strings"
)

import "os"

/* A general comment
   over lines. */
const Version = "1.0" // trailing

const (
	A = iota
	B
	c
	D, E = 1, 2
	_ = 3
)

var (
	Registry = map[string]func() int{
		"x": func() int { return 1 },
	}
	hidden int
)

var X, y, Z = 1, 2, 3

type (
	Service struct {
		Name string
		inner struct{ a, b int }
	}
	Option func(*Service)
	List[T any] []T
	Alias = Service
)

type Handler interface {
	Serve() error
}

func New(opts ...Option) *Service {
	s := &Service{Name: "}{)("}
	for _, o := range opts {
		o(s)
	}
	r := 'x'
	_ = r
	_ = `raw ) string
with { lines`
	return s
}

func (s *Service) Start() error { return fmt.Errorf("x") }

func init() {}

func Map[K comparable, V any](m map[K]V) []K { return nil }

func helper() {}

func New() {}
)go",
                             "auth.go");
  ASSERT_TRUE(decls) << decls.error().text();
  // New is declared twice but listed once, at its first place before Map. Start, init and _ are
  // absent, as are the struct fields and the locals of New. B has no value of its own and still
  // counts as a const.
  EXPECT_EQ(names(*decls),
            "const Version\nconst A\nconst B\nconst c\nconst D\nconst E\nvar Registry\nvar hidden\n"
            "var X\nvar y\nvar Z\ntype Service\ntype Option\ntype List\ntype Alias\ntype Handler\n"
            "func New\nfunc Map\nfunc helper\n");
}

TEST(TopLevelDecls, SingleLineGroupsAndSemicolons) {
  // B = 2 is ended by the closing bracket alone and E int by the end of the input, with neither a
  // semicolon nor a newline after them.
  auto decls = TopLevelDecls(
      "package p; const ( A = 1; B = 2 ); var C int; func D() {}; type E int", "p.go");
  ASSERT_TRUE(decls) << decls.error().text();
  EXPECT_EQ(names(*decls), "const A\nconst B\nvar C\nfunc D\ntype E\n");
}

TEST(TopLevelDecls, NotGo) {
  struct Case {
    const char* desc;
    const char* src;
    const char* want;
  } cases[] = {
      {"no package clause", "func A() {}\n", "f.go:1:1: expected 'package', found func"},
      {"empty file", "", "f.go:1:1: expected 'package', found EOF"},
      {"stray word", "package p\n\nfoo bar\n", "f.go:3:1: expected declaration, found foo"},
      {"unclosed brace", "package p\nfunc A() {\n", "f.go:3:1: expected '}', found EOF"},
      {"wrong closer", "package p\nvar x = f(]\n", "f.go:2:11: unexpected ']'"},
      {"open string", "package p\nvar s = \"abc\n", "f.go:2:9: string literal not terminated"},
      {"open raw string", "package p\nvar s = `abc\n",
       "f.go:2:9: raw string literal not terminated"},
      {"open comment", "package p\n/* x\n", "f.go:2:1: comment not terminated"},
      {"late import", "package p\nvar x = 1\nimport \"os\"\n",
       "f.go:3:1: imports must appear before other declarations"},
      {"group without close", "package p\nconst (\n A = 1\n", "f.go:4:1: expected ')', found EOF"},
      {"number for a name", "package p\nvar 1 = 2\n", "f.go:2:5: expected identifier, found 1"},
  };
  for (const auto& c : cases) {
    auto r = TopLevelDecls(c.src, "f.go");
    ASSERT_FALSE(r) << c.desc;
    EXPECT_EQ(r.error().text(), c.want) << c.desc;
  }
}

// "日本" has letters without case, and "\xc3" is a lead byte with nothing after it; neither counts
// as upper case.
TEST(IsExported, FirstCharacterIsAnUpperCaseLetter) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"Name", true},    {"Ärger", true},   {"Ωmega", true},  {"Жук", true},
      {"name", false},   {"_Name", false},  {"", false},      {"été", false},
      {"ñame", false},   {"ǅx", false},     {"日本", false},  {"\xc3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsExported(c.name), c.want) << c.name;
}

// The pair "x١" and "١x" holds a non-ASCII decimal digit, which may follow a letter but not come
// first.
TEST(IsIdentifier, GoRules) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"auth", true},    {"my_svc", true},  {"_x", true},      {"v2", true},  {"élan", true},
      {"日本", true},    {"my-svc", false}, {"9lives", false}, {"", false},   {"a b", false},
      {"func", false},   {"x.y", false},    {"\xff", false},   {"x١", true},  {"١x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIdentifier(c.name), c.want) << c.name;
}

TEST(TopLevelDecls, ByteOrderMark) {
  // The escape \xbf ends at the p, which is no hex digit; a source starting with a digit or a to f
  // would run into it.
  auto r = TopLevelDecls("\xef\xbb\xbfpackage auth\n\nfunc Login() {}\n", "f.go");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].Name, "Login");
}

}  // namespace
}  // namespace nolk::apisync
