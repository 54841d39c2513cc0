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

namespace nolk::webapp {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

std::string take(char* s) {
  std::string out = s ? s : "";
  curl_free(s);
  return out;
}

Result<Url> parseAbsolute(const std::string& text) {
  globalInit();
  Url u(curl_url());
  if (!u) return Errorf("parse {}: out of memory", Quote(text));
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return Errorf("parse {}: {}", Quote(text), curl_url_strerror(rc));
  return u;
}

// Refuses every scheme but http and https before curl sees the address.
Status checkScheme(const std::string& url) {
  auto u = parseAbsolute(url);
  if (!u) return Errorf("Get {}: {}", Quote(url), u.error().text());
  char* scheme = nullptr;
  curl_url_get(u->get(), CURLUPART_SCHEME, &scheme, 0);
  std::string s = take(scheme);
  if (s != "http" && s != "https") {
    return Errorf("Get {}: unsupported protocol scheme {}", Quote(url), Quote(s));
  }
  return Ok();
}

struct Sink {
  std::string* body = nullptr;  // in memory, or
  int fd = -1;                  // to a file
  std::string path;             // for the write error
  int writeErrno = 0;
  bool gotBody = false;
};

size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  sink->gotBody = true;
  if (sink->body) {
    sink->body->append(data, len);
    return len;
  }
  for (size_t done = 0; done < len;) {
    ssize_t w = ::write(sink->fd, data + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      sink->writeErrno = w < 0 ? errno : EIO;
      return 0;  // ends the transfer with a write error
    }
    done += static_cast<size_t>(w);
  }
  return len;
}

// One GET into the sink; the error reads as Go's client words it.
Status perform(const std::string& url, Sink* sink, bool* inBody) {
  if (auto st = checkScheme(url); !st) return st;
  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) return Errorf("Get {}: out of memory", Quote(url));
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 600L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "nolk/0.1.0");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return Ok();

  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  if (inBody) *inBody = sink->gotBody || (code >= 200 && (code < 300 || code >= 400));
  if (rc == CURLE_WRITE_ERROR && sink->writeErrno != 0) {
    return base::SysError("write", sink->path, sink->writeErrno);
  }
  if (rc == CURLE_TOO_MANY_REDIRECTS) return Errorf("Get {}: stopped after 10 redirects", Quote(url));
  std::string why = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  return Errorf("Get {}: {}", Quote(url), why);
}

mode_t currentUmask() {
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
  std::string tmpName = ".";
  tmpName += base::BaseName(path);
  tmpName += ".nolk-tmp-XXXXXX";
  std::string tmpl = base::Join({base::DirName(path), tmpName});
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return base::SysError("open", path, errno);
  std::string tmp(name.data());
  auto fail = [&](Error e) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  if (::fchmod(fd, 0666 & ~currentUmask()) != 0) return fail(base::SysError("chmod", path, errno));
  Sink sink;
  sink.fd = fd;
  sink.path = path;
  if (auto st = perform(url, &sink, nullptr); !st) return fail(st.error());
  if (::close(fd) != 0) {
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
  auto u = parseAbsolute(base);
  if (!u) return u.error();
  if (ref.empty()) {
    curl_url_set(u->get(), CURLUPART_FRAGMENT, nullptr, 0);
  } else {
    CURLUcode rc = curl_url_set(u->get(), CURLUPART_URL, ref.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) return Errorf("parse {}: {}", Quote(ref), curl_url_strerror(rc));
  }
  char* out = nullptr;
  CURLUcode rc = curl_url_get(u->get(), CURLUPART_URL, &out, 0);
  if (rc != CURLUE_OK) return Errorf("parse {}: {}", Quote(ref), curl_url_strerror(rc));
  return take(out);
}

Result<std::string> decodedPath(const std::string& url) {
  auto u = parseAbsolute(url);
  if (!u) return u.error();
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(u->get(), CURLUPART_PATH, &raw, 0);
  if (rc != CURLUE_OK) return Errorf("parse {}: {}", Quote(url), curl_url_strerror(rc));
  // Decoded here rather than by curl, which hands back a C string and so
  // would cut the path silently at an encoded NUL.
  std::string path = take(raw), out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < path.size(); i++) {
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
