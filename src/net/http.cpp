/*
 * Runs one HTTP request per call of Do on a libcurl handle made and freed inside that call. Do
 * checks the scheme and the stop token, sets the options, then blocks while libcurl calls
 * onHeader, onBody and onProgress. These share a Transfer on Do's stack: they fill the Response
 * and, when they end the transfer themselves, leave a flag or error there. Do reads those marks
 * afterwards, because libcurl's result code alone can't tell the reasons apart.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "net/curl_init.h"
#include "net/url.h"

namespace nolk::net {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The marks tell Do why a callback ended the transfer. The pointers are borrowed from Do, which
// outlives the transfer.
struct Transfer {
  const Request* req = nullptr;
  Response* resp = nullptr;
  std::optional<Error> data_error;
  bool canceled = false;
  bool stopped_at_headers = false;
  bool too_big = false;
  int64_t max_body = kMaxBufferedBody;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer begins (after a redirect or a 100 Continue).
    auto sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" has its first space at 8, so the three characters from 9 give 404.
    // The per-answer fields below are reset so that a redirect's length or chunking isn't taken
    // for the final answer's.
    t->resp->status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    t->resp->headers_done = false;
    t->resp->content_length = -1;
    t->resp->chunked = false;
  } else if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
    t->resp->content_length = std::atoll(std::string(line.substr(15)).c_str());
  } else if (line.size() > 18 && strncasecmp(line.data(), "transfer-encoding:", 18) == 0) {
    std::string v(line.substr(18));
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    t->resp->chunked = v.find("chunked") != std::string::npos;
  } else if ((line == "\r\n" || line == "\n") && t->resp->status >= 200) {
    // The blank line ends the headers. An interim 1xx answer ends the same way, but the status
    // test keeps it from counting.
    t->resp->headers_done = true;
    bool redirect = t->resp->status >= 300 && t->resp->status < 400;
    if (t->req->body_on_error_only && t->resp->status < 300 && !redirect) {
      t->stopped_at_headers = true;
      return 0;  // ends the transfer; Do reports it as complete
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->resp->headers_done = true;
  if (!t->req->on_data) {
    // Checked before appending, so the kept body never exceeds the cap; a body of exactly max_body
    // bytes still passes.
    if (static_cast<int64_t>(t->resp->body.size() + len) > t->max_body) {
      t->too_big = true;
      return 0;  // ends the transfer with a write error
    }
    t->resp->body.append(data, len);
    return len;
  }
  if (auto st = t->req->on_data(std::string_view(data, len), *t->resp); !st) {
    // Kept here because libcurl would report only a write error for the refused piece.
    t->data_error = st.error();
    return 0;  // ends the transfer with a write error
  }
  return len;
}

int onProgress(void* user, curl_off_t total, curl_off_t got, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->req->stop.stop_requested()) {
    t->canceled = true;
    // A non-zero return makes libcurl abort the transfer.
    return 1;
  }
  // libcurl gives a total of 0 while the size is unknown; callers get -1 for that.
  if (t->req->on_progress) t->req->on_progress(got, total > 0 ? total : -1);
  return 0;
}

}  // namespace

Stall StallLimit() {
  Stall s;
  // strtol gives 0 for text such as "x", so that, "0" and negative numbers all keep the default.
  if (const char* v = std::getenv("NOLK_NET_STALL_SECONDS"); v != nullptr && *v != '\0') {
    long n = std::strtol(v, nullptr, 10);
    if (n > 0) s.seconds = std::chrono::seconds(n);
  }
  return s;
}

std::string Scheme(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  std::string s(url.substr(0, sep));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Outcome Do(const Request& req) {
  Outcome out;
  std::string scheme = Scheme(req.url);
  // An address without "://" has an empty scheme and is refused here too, before libcurl is
  // loaded.
  if (scheme != "http" && scheme != "https") {
    out.status = Errorf("unsupported protocol scheme {}", Quote(scheme));
    return out;
  }
  if (req.stop.stop_requested()) {
    out.status = Error("context canceled", ErrorKind::kCanceled);
    return out;
  }
  internal::GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) {
    out.status = internal::LibraryMissing();
    return out;
  }
  CURL* c = h.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& line : req.headers) {
    // Appending returns the head of the list, which after the first line is the pointer already
    // owned. Without the release, reset would free the very list it is given. On null the old list
    // stays owned.
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (l != nullptr) {
      (void)headers.release();
      headers.reset(l);
    }
  }

  Transfer t{&req, &out.response, std::nullopt, false};
  if (req.max_body > 0) t.max_body = req.max_body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // libcurl follows redirects inside the perform call, where the scheme check above can't see the
  // new address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  if (req.path_as_is) curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  if (req.accept_encoding) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (req.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  }
  // An explicit limit wins over the stall limit. A buffered request without one gets neither.
  if (req.low_speed_limit > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, req.low_speed_limit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.low_speed_time.count()));
  } else if (req.on_data) {
    Stall stall = StallLimit();
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, stall.bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.seconds.count()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without this onProgress would not run and the stop token
  // would go unnoticed during the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (req.body) {
    // Only the method's name is replaced: a PUT with a body is still sent through libcurl's POST
    // handling below.
    if (req.method != "POST" && req.method != "GET") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size must be set before the copy, or libcurl would measure the body with strlen and cut
    // it at a zero byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, req.body->c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Also tells libcurl to expect no body; a custom "HEAD" would leave it waiting for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  // onHeader's return of 0 surfaces as a write error, so the flag marks it as the wanted end.
  if (t.stopped_at_headers && rc == CURLE_WRITE_ERROR) return out;
  if (rc == CURLE_OK) {
    const Response& r = out.response;
    // These answers never carry a body, so a missing length says nothing about them.
    bool noBody = req.method == "HEAD" || r.status == 204 || r.status == 304;
    if (req.need_length && r.status >= 200 && r.status < 300 && !noBody && r.content_length < 0 &&
        !r.chunked) {
      out.status = Error(
          "the reply has no length and ended when the connection closed: it may be cut short");
    }
    return out;
  }
  // Our own reasons come first: both a body over the cap and a failing on_data reach this point as
  // a plain write error.
  if (t.too_big) {
    // A cap of whole MiB is worded as such: 67108864 gives "64 MiB", while 524288 gives "524288
    // bytes".
    std::string cap = t.max_body % (1 << 20) == 0 ? fmt::format("{} MiB", t.max_body >> 20)
                                                  : fmt::format("{} bytes", t.max_body);
    out.status = Errorf("the reply of {} is larger than {}", RedactURL(req.url), cap);
  } else if (t.data_error) {
    out.status = *t.data_error;
  } else if (t.canceled || rc == CURLE_ABORTED_BY_CALLBACK) {
    out.status = Error("context canceled", ErrorKind::kCanceled);
  } else {
    // The buffer holds the more exact text but may be left empty, and then the general text of the
    // code serves.
    std::string why = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
    out.status =
        Error(why, rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::kTimeout : ErrorKind::kGeneric,
              static_cast<int>(rc));
  }
  return out;
}

}  // namespace nolk::net
