/*
 * Finds the names a Go file declares at top level without parsing the language in full. The Lexer
 * first turns the whole source into tokens, adding the semicolons that Go implies at line ends;
 * the Parser then walks the tokens, records declared names and passes over types, values and
 * bodies by pairing brackets. Because lexing finishes first, an unterminated string anywhere is
 * reported ahead of any syntax error. Both stop at their first error and give its file, line and
 * column.
 */
#include "apisync/goscan.h"

#include <fmt/format.h>

#include <set>

#include "apisync/unicase.h"
#include "errors/utf8.h"

namespace nolk::apisync {
namespace {

// kSemi stands for written semicolons as well as implied ones, and kEOF is the last token of every
// successful run.
enum class Tok { kIdent, kKeyword, kLiteral, kOp, kSemi, kEOF };

// Owns its text, so tokens outlive the source they were cut from. Strings and runes carry the word
// "literal" instead of their content, and an implied semicolon carries "\n" or "EOF". Columns
// start at 1 and count bytes.
struct Token {
  Tok kind;
  std::string text;
  int line, col;
};

// Any byte from 0x80 up counts as a letter, which keeps a multi-byte UTF-8 name in one piece
// without decoding it. The unsigned parameter matters: std::isalpha must not be given a negative
// value.
bool isLetter(unsigned char c) { return c == '_' || std::isalpha(c) || c >= 0x80; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

const std::set<std::string_view>& keywords() {
  static const std::set<std::string_view> k = {
      "break",  "case",        "chan", "const",   "continue", "default", "defer",
      "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
      "import", "interface",   "map",  "package", "range",    "return",  "select",
      "struct", "switch",      "type", "var"};
  return k;
}

// Holds a view of the source and a reference to the file name, so both must outlive it. One object
// serves one Run, since the position is never reset.
class Lexer {
 public:
  Lexer(std::string_view src, const std::string& file) : s_(src), file_(file) {}

  // Each round skips blanks, adds an implied semicolon if a line ended, and then reads one token.
  // The semicolon has to be pushed before the token so that it sits between the two lines.
  Result<std::vector<Token>> Run() {
    std::vector<Token> out;
    while (true) {
      bool newline = skipSpace();
      if (newline && needSemi(out)) out.push_back({Tok::kSemi, "\n", line_, col_});
      // skipSpace returns only whether a line ended, so its error comes back through err_ and must
      // be checked before going on.
      if (err_) return *err_;
      if (pos_ >= s_.size()) {
        // Covers a last line without a line end. If there was one, the last token is already a
        // semicolon and needSemi says no, so none is doubled.
        if (needSemi(out)) out.push_back({Tok::kSemi, "EOF", line_, col_});
        out.push_back({Tok::kEOF, "EOF", line_, col_});
        return out;
      }
      // Saved before the token is consumed, so that errors point at its first character.
      int line = line_, col = col_;
      unsigned char c = s_[pos_];
      if (isLetter(c)) {
        size_t start = pos_;
        while (pos_ < s_.size() && (isLetter(s_[pos_]) || isDigit(s_[pos_]))) advance();
        std::string word(s_.substr(start, pos_ - start));
        out.push_back({keywords().count(word) ? Tok::kKeyword : Tok::kIdent, word, line, col});
      } else if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) {
        size_t start = pos_;
        while (pos_ < s_.size()) {
          unsigned char d = s_[pos_];
          // A sign belongs to the number only straight after an exponent letter: "1e-3" is one
          // literal, while "1-3" gives three tokens.
          bool exp = (d == '+' || d == '-') && pos_ > start &&
                     std::string_view("eEpP").find(s_[pos_ - 1]) != std::string_view::npos;
          if (!(std::isalnum(d) || d == '.' || d == '_' || exp)) break;
          advance();
        }
        out.push_back({Tok::kLiteral, std::string(s_.substr(start, pos_ - start)), line, col});
      } else if (c == '"' || c == '\'' || c == '`') {
        if (auto st = quoted(c); !st) return st.error();
        // The content has no bearing on declarations; a bracket inside a string must not reach the
        // Parser as a bracket.
        out.push_back({Tok::kLiteral, "literal", line, col});
      } else {
        std::string o = op();
        out.push_back({o == ";" ? Tok::kSemi : Tok::kOp, o, line, col});
      }
    }
  }

 private:
  // Every consumed byte passes through here, which keeps line_ and col_ in step with pos_. Call it
  // only while pos_ is inside the source.
  void advance() {
    if (s_[pos_] == '\n') {
      line_++;
      col_ = 1;
    } else {
      col_++;
    }
    pos_++;
  }

  Error errorAt(int line, int col, const std::string& msg) {
    return Errorf("{}:{}:{}: {}", file_, line, col, msg);
  }

  // Skips blanks and comments; true when a line end was passed (a general
  // comment holding one counts as a line end).
  bool skipSpace() {
    // A "//" comment is skipped up to its line end but not over it; the next round sees the line
    // end and sets the flag, so a statement followed by a comment still gets its semicolon.
    bool newline = false;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        newline = true;
        advance();
      } else if (c == ' ' || c == '\t' || c == '\r') {
        advance();
      } else if (s_.substr(pos_, 2) == "//") {
        while (pos_ < s_.size() && s_[pos_] != '\n') advance();
      } else if (s_.substr(pos_, 2) == "/*") {
        int line = line_, col = col_;
        advance(), advance();
        while (pos_ < s_.size() && s_.substr(pos_, 2) != "*/") {
          if (s_[pos_] == '\n') newline = true;
          advance();
        }
        if (pos_ >= s_.size()) {
          // Uses the saved start, because the current position is by now the end of the file.
          err_ = errorAt(line, col, "comment not terminated");
          return newline;
        }
        advance(), advance();
      } else {
        break;
      }
    }
    return newline;
  }

  // Go's rule for implied semicolons, judged by the last token on the line. After a semicolon the
  // answer is no, so blank lines add nothing, and a line ending in "{" or "," simply continues.
  static bool needSemi(const std::vector<Token>& out) {
    if (out.empty()) return false;
    const Token& t = out.back();
    switch (t.kind) {
      case Tok::kIdent:
      case Tok::kLiteral:
        return true;
      case Tok::kKeyword:
        return t.text == "break" || t.text == "continue" || t.text == "fallthrough" ||
               t.text == "return";
      case Tok::kOp:
        return t.text == "++" || t.text == "--" || t.text == ")" || t.text == "]" || t.text == "}";
      default:
        return false;
    }
  }

  // Starts on the opening quote and ends just past the closing one; an error gives the position of
  // the opening quote.
  Status quoted(char q) {
    int line = line_, col = col_;
    advance();
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == q) {
        advance();
        return Ok();
      }
      // Only a backquoted string may run over several lines.
      if (q != '`' && c == '\n') break;
      // Skipping the character after a backslash keeps \" from ending the string. Raw strings have
      // no escapes, so there the backslash is ordinary.
      if (q != '`' && c == '\\') {
        advance();
        if (pos_ >= s_.size()) break;
      }
      advance();
    }
    const char* what = q == '`'   ? "raw string literal not terminated"
                       : q == '"' ? "string literal not terminated"
                                  : "rune literal not terminated";
    return errorAt(line, col, what);
  }

  std::string op() {
    // The first match wins, so a longer operator must stand before its own prefixes: "<<=" ahead
    // of "<<", and "&^=" ahead of "&^".
    static const char* const ops[] = {"<<=", ">>=", "&^=", "...", "&&", "||", "<-", "++", "--",
                                      "==",  "!=",  "<=",  ">=",  ":=", "+=", "-=", "*=", "/=",
                                      "%=",  "&=",  "|=",  "^=",  "<<", ">>", "&^", "~"};
    for (const char* o : ops) {
      std::string_view v(o);
      if (s_.substr(pos_, v.size()) == v) {
        for (size_t i = 0; i < v.size(); i++) advance();
        return std::string(v);
      }
    }
    // Any other character becomes an operator of its own, brackets included; Run turns ";" into a
    // kSemi token.
    std::string one(1, s_[pos_]);
    advance();
    return one;
  }

  std::string_view s_;
  const std::string& file_;
  size_t pos_ = 0;
  int line_ = 1, col_ = 1;
  std::optional<Error> err_;
};

// Walks the token list with one index and collects into decls_. The list must end in kEOF, as the
// Lexer's does, because cur() and next() rely on it. The file name is held by reference and must
// outlive the object.
class Parser {
 public:
  Parser(std::vector<Token> toks, const std::string& file) : t_(std::move(toks)), file_(file) {}

  // Follows the order Go demands: package clause, imports, then everything else. An import found
  // later gets a message of its own.
  Result<std::vector<Decl>> Run() {
    if (auto st = expectWord("package"); !st) return st.error();
    if (cur().kind != Tok::kIdent) return unexpected("package name");
    next();
    if (auto st = endOfDecl(); !st) return st.error();
    while (cur().kind == Tok::kKeyword && cur().text == "import") {
      next();
      if (auto st = skipSpecs(); !st) return st.error();
    }
    while (cur().kind != Tok::kEOF) {
      const Token& t = cur();
      if (t.kind == Tok::kKeyword && (t.text == "const" || t.text == "var" || t.text == "type")) {
        std::string kind = t.text;
        next();
        if (auto st = specs(kind); !st) return st.error();
      } else if (t.kind == Tok::kKeyword && t.text == "func") {
        next();
        if (cur().kind == Tok::kIdent) {
          // Go allows several init functions in a file and none can be referred to, so the name is
          // not recorded. An opening bracket instead of a name is a method's receiver, and methods
          // are passed over unrecorded.
          if (cur().text != "init") add(cur().text, "func");
        } else if (!(cur().kind == Tok::kOp && cur().text == "(")) {
          return unexpected("name or (");
        }
        // Semicolons within the body lie inside its braces and do not stop the skip; it ends at
        // the one implied after the closing brace.
        if (auto st = skipToSemi(); !st) return st.error();
        if (auto st = endOfDecl(); !st) return st.error();
      } else if (t.kind == Tok::kKeyword && t.text == "import") {
        return errorAt(t, "imports must appear before other declarations");
      } else if (t.kind == Tok::kSemi) {
        next();  // an empty statement between declarations
      } else {
        return unexpected("declaration");
      }
    }
    return decls_;
  }

 private:
  const Token& cur() const { return t_[i_]; }
  // Never moves past the final kEOF, so cur() stays valid however often this is called.
  void next() {
    if (i_ + 1 < t_.size()) i_++;
  }
  Error errorAt(const Token& t, const std::string& msg) const {
    return Errorf("{}:{}:{}: {}", file_, t.line, t.col, msg);
  }
  static std::string shown(const Token& t) {
    if (t.kind == Tok::kSemi) return "newline";
    if (t.kind == Tok::kEOF) return "EOF";
    if (t.kind == Tok::kOp) return "'" + t.text + "'";
    return t.text;
  }
  Error unexpected(const std::string& want) const {
    return errorAt(cur(), fmt::format("expected {}, found {}", want, shown(cur())));
  }
  Status expectWord(const char* word) {
    if (cur().kind != Tok::kKeyword || cur().text != word)
      return unexpected(fmt::format("'{}'", word));
    next();
    return Ok();
  }
  // The end of the file closes a declaration as well as a semicolon does.
  Status endOfDecl() {
    if (cur().kind == Tok::kEOF) return Ok();
    if (cur().kind != Tok::kSemi) return unexpected("';'");
    next();
    return Ok();
  }
  bool isOp(const char* op) const { return cur().kind == Tok::kOp && cur().text == op; }

  // "_" declares no usable name. A repeated name keeps its first entry and kind.
  void add(const std::string& name, const std::string& kind) {
    if (name == "_" || !seen_.insert(name).second) return;
    decls_.push_back({name, kind});
  }

  // Skips to the ';' (or ')' closing a group) at the current depth, checking
  // that brackets pair up on the way.
  Status skipToSemi() {
    // The brackets still open, innermost last. The pointers stay valid because t_ is not changed
    // after construction.
    std::vector<const Token*> open;
    while (true) {
      const Token& t = cur();
      if (t.kind == Tok::kEOF) {
        if (!open.empty())
          return errorAt(t, fmt::format("expected '{}', found EOF", closer(*open.back())));
        return Ok();
      }
      // Stops in front of the token without consuming it. A ")" at this depth may close a
      // declaration group, as in const ( A = 1 ), so it is left for the caller to judge.
      if (open.empty() && (t.kind == Tok::kSemi || isOp(")"))) return Ok();
      if (t.kind == Tok::kOp && (t.text == "(" || t.text == "[" || t.text == "{")) {
        open.push_back(&t);
      } else if (t.kind == Tok::kOp && (t.text == ")" || t.text == "]" || t.text == "}")) {
        // The innermost open bracket must match: in "f(a[1)" the ")" meets an open "[" and is
        // reported as unexpected.
        if (open.empty() || closer(*open.back()) != t.text) {
          return errorAt(t, fmt::format("unexpected '{}'", t.text));
        }
        open.pop_back();
      }
      next();
    }
  }
  static std::string closer(const Token& t) {
    return t.text == "(" ? ")" : t.text == "[" ? "]" : "}";
  }

  // An import group counts as a single bracket pair, so the semicolons between its paths are
  // passed over with it.
  Status skipSpecs() {
    if (auto st = skipToSemi(); !st) return st;
    return endOfDecl();
  }

  // One spec: the names it declares, then the rest of it.
  Status spec(const std::string& kind) {
    if (cur().kind != Tok::kIdent) return unexpected("identifier");
    add(cur().text, kind);
    next();
    // Constants and variables may declare several names at once: "var a, b = 1, 2" records a and
    // b, then skips from "=" on. A type spec has a single name.
    if (kind != "type") {
      while (isOp(",")) {
        next();
        if (cur().kind != Tok::kIdent) return unexpected("identifier");
        add(cur().text, kind);
        next();
      }
    }
    return skipToSemi();
  }

  Status specs(const std::string& kind) {
    if (!isOp("(")) {
      if (auto st = spec(kind); !st) return st;
      // Outside a group nothing is open that ")" could close, yet skipToSemi halts on it, so it is
      // refused here.
      if (isOp(")")) return unexpected("';'");
      return endOfDecl();
    }
    next();
    while (!isOp(")")) {
      // Reports the missing ")" itself; otherwise spec would complain about a missing identifier.
      if (cur().kind == Tok::kEOF) return unexpected("')'");
      if (cur().kind == Tok::kSemi) {
        next();
        continue;
      }
      if (auto st = spec(kind); !st) return st;
      // The semicolon is optional, since the last spec may stand directly before the ")".
      if (cur().kind == Tok::kSemi) next();
    }
    next();
    return endOfDecl();
  }

  std::vector<Token> t_;
  const std::string& file_;
  size_t i_ = 0;
  std::vector<Decl> decls_;
  std::set<std::string> seen_;
};

}  // namespace

// The first character alone decides, beyond ASCII too: "Élan" is exported, "_X" is not.
bool IsExported(std::string_view name) {
  utf8::Rune first = utf8::Decode(name);
  return first.valid && IsUpper(first.r);
}

// Keywords are refused although they are spelled like names. Digits are allowed from the second
// character on: "v2" passes, "9lives" fails at once and "my-svc" fails at the hyphen.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || keywords().count(name)) return false;
  for (size_t i = 0; i < name.size();) {
    utf8::Rune u = utf8::Decode(name.substr(i));
    if (!u.valid) return false;
    if (!(u.r == '_' || IsLetter(u.r) || (i > 0 && IsDigit(u.r)))) return false;
    i += u.width;
  }
  return true;
}

Result<std::vector<Decl>> TopLevelDecls(std::string_view source, const std::string& fileName) {
  constexpr std::string_view kBOM = "\xef\xbb\xbf";
  // The mark's bytes count as letters to the Lexer; left in place they would merge with "package"
  // into an identifier and the file would be refused.
  if (source.substr(0, kBOM.size()) == kBOM) source.remove_prefix(kBOM.size());
  auto toks = Lexer(source, fileName).Run();
  if (!toks) return toks.error();
  return Parser(std::move(*toks), fileName).Run();
}

}  // namespace nolk::apisync
