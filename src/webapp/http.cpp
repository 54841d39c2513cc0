/*
 * Fetches addresses with blocking GETs into a string or into a file, and resolves and decodes
 * addresses for the callers. Both fetch functions fill a Sink and pass it to one shared routine,
 * which checks the scheme, applies the limits and words the errors. The file variant writes to a
 * temporary neighbour and renames it last, so the target name does not show a half-written body.
 */
#include "webapp/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/unique_fd.h"
#include "net/http.h"
#include "net/url.h"

namespace nolk::webapp {
namespace {

// Refuses every scheme but http and https before curl sees the address.
Status checkScheme(const std::string& url) {
  auto u = net::ParseURL(url, {.allow_space = true});
  if (!u) return Errorf("Get {}: parse {}: {}", Quote(url), Quote(url), u.error().text());
  const std::string& s = u->scheme;
  if (s != "http" && s != "https") {
    return Errorf("Get {}: unsupported protocol scheme {}", Quote(url), Quote(s));
  }
  return Ok();
}

// Where a body goes: body is used when it is set, otherwise fd must be open. The path is the final
// name and not the temporary one, so a write error names the file the caller asked for.
struct Sink {
  std::string* body = nullptr;  // in memory, or
  int fd = -1;                  // to a file
  std::string path;             // for the write error
};

// One GET into the sink; the error reads as Go's client words it.
Status perform(const std::string& url, Sink* sink, bool* inBody) {
  if (auto st = checkScheme(url); !st) return st;
  bool gotBody = false, writeFailed = false;
  net::Request req{.url = url,
                   .timeout = std::chrono::minutes(10),
                   .connect_timeout = std::chrono::seconds(30),
                   .low_speed_limit = 1,
                   .low_speed_time = std::chrono::seconds(60),
                   .accept_encoding = true};
  // A file can't prove itself whole; a page is parsed by the caller.
  req.need_length = sink->fd >= 0;
  req.on_data = [&](std::string_view piece, const net::Response&) -> Status {
    // Set before the write, so a body that began to arrive counts as begun even when storing it
    // fails.
    gotBody = true;
    if (sink->body) {
      sink->body->append(piece);
      return Ok();
    }
    auto w = base::WriteAll(sink->fd, piece, sink->path);
    if (!w) writeFailed = true;
    return w;
  };
  auto r = net::Do(req);
  if (r.ok()) return Ok();
  int code = r.response.status;
  // Without any data the status decides: 200 or 404 count as a begun answer, while 302 (a redirect
  // that was not completed) and 0 (no answer) do not.
  if (inBody) *inBody = gotBody || (code >= 200 && (code < 300 || code >= 400));
  const Error& why = r.status.error();
  if (why.kind() == ErrorKind::kGeneric && why.code() == CURLE_TOO_MANY_REDIRECTS) {
    return Errorf("Get {}: stopped after 10 redirects", Quote(url));
  }
  // A write error already names its file, so it is returned without the address in front.
  if (writeFailed) return why;
  return Errorf("Get {}: {}", Quote(url), why.text());
}

mode_t currentUmask() {
  // umask has no read-only form: the mask is replaced to learn the old one, then put back.
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

}  // namespace

Result<std::string> httpGet(const std::string& url, bool* inBody) {
  if (inBody) *inBody = false;
  std::string body;
  Sink sink;
  sink.body = &body;
  if (auto st = perform(url, &sink, inBody); !st) return st.error();
  return body;
}

Status httpGetToFile(const std::string& url, const std::string& path) {
  // For "/d/a.png" the template is "/d/.a.png.nolk-tmp-XXXXXX". Staying in the same folder keeps
  // the later rename on one file system.
  std::string tmpName = ".";
  tmpName += base::BaseName(path);
  tmpName += ".nolk-tmp-XXXXXX";
  std::string tmpl = base::Join({base::DirName(path), tmpName});
  // mkostemp replaces the X characters in place, so it needs a writable buffer with a closing NUL.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  base::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return base::SysError("open", path, errno);
  std::string tmp(name.data());
  auto fail = [&](Error e) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return e;
  };
  // mkostemp creates the file with mode 0600; with a mask of 022 this widens it to 0644.
  if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0)
    return fail(base::SysError("chmod", path, errno));
  Sink sink;
  sink.fd = fd.get();
  sink.path = path;
  if (auto st = perform(url, &sink, nullptr); !st) return fail(st.error());
  // Closing can report a delayed write error, so it comes before the rename. errno is saved
  // because unlink may change it.
  if (fd.Close() != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::SysError("close", path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::SysError("open", path, err);
  }
  return Ok();
}

Result<std::string> resolveURL(const std::string& base, const std::string& ref) {
  return net::ResolveURL(base, ref);
}

Result<std::string> decodedPath(const std::string& url) {
  auto u = net::ParseURL(url, {.allow_space = true});
  if (!u) return Errorf("parse {}: {}", Quote(url), u.error().text());
  // Decoded here rather than by curl, which hands back a C string and so
  // would cut the path silently at an encoded NUL.
  std::string path = u->path, out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < path.size(); i++) {
    // Two hex digits must follow: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" is an error.
    // Skipping the digits means "%2541" becomes "%41" and is not decoded twice.
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      i += 2;
    } else if (path[i] == '%') {
      return Errorf("parse {}: invalid URL escape {}", Quote(url), Quote(path.substr(i, 3)));
    } else {
      out += path[i];
    }
  }
  return out;
}

}  // namespace nolk::webapp
