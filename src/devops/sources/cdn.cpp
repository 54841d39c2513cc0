#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "devops/sources/source.h"

namespace nolk::devops::sources {
namespace {

// The body is streamed to disk in blocks of this size, never held whole.
constexpr long kBlock = 32768;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// Owns the partial file: it is written beside the image and renamed over it
// only when complete, so a failed update keeps the installed image.
class PartFile {
 public:
  PartFile(std::string final_path) : final_(std::move(final_path)), part_(final_ + ".partial") {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(part_.c_str());
  }
  Status Open() {
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return base::SysError("open", final_, errno);
    return Ok();
  }
  bool opened() const { return fd_ >= 0; }
  Status Write(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::SysError("write", final_, errno);
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return Ok();
  }
  Status Commit() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return base::SysError("close", final_, errno);
    if (::rename(part_.c_str(), final_.c_str()) != 0)
      return base::SysError("rename", final_, errno);
    done_ = true;
    return Ok();
  }

 private:
  std::string final_, part_;
  int fd_ = -1;
  bool done_ = false;
};

struct Transfer {
  CURL* curl = nullptr;
  PartFile* file = nullptr;
  const Progress* progress = nullptr;
  std::stop_token stop;
  int64_t written = 0;
  int badStatus = 0;
  std::optional<Error> failure;
};

size_t onBody(char* data, size_t size, size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  size_t len = size * n;
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    t->badStatus = static_cast<int>(code);
    return 0;
  }
  if (!t->file->opened()) {
    if (auto st = t->file->Open(); !st) {
      t->failure = st.error();
      return 0;
    }
  }
  if (len == 0) return 0;
  if (auto st = t->file->Write(data, len); !st) {
    t->failure = st.error();
    return 0;
  }
  t->written += static_cast<int64_t>(len);
  if (*t->progress) {
    curl_off_t total = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK)
      total = -1;
    (*t->progress)(t->written, total < 0 ? -1 : static_cast<int64_t>(total));
  }
  return len;
}

int onXfer(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(userp);
  return t->stop.stop_requested() ? 1 : 0;
}

class CDNSource : public ImageSource {
 public:
  explicit CDNSource(SourceConfig cfg) : cfg_(std::move(cfg)) {}

  bool Available() override { return !cfg_.CDNURL.empty(); }

  Result<std::string> LatestVersion(std::stop_token) override { return std::string("latest"); }

  std::string Name() const override { return "cdn"; }

  Status Download(std::stop_token stop, const std::string& folder,
                  const Progress& progress) override {
    auto st = download(stop, folder, progress);
    if (!st) return Wrap(st.error(), "cdn.Download");
    return Ok();
  }

 private:
  Status download(std::stop_token stop, const std::string& folder, const Progress& progress) {
    std::string url = fmt::format("{}/{}", cfg_.CDNURL, cfg_.ImageName);
    globalInit();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) return Error("the HTTP library could not be loaded");
    CURL* c = h.get();
    PartFile file(base::Join({folder, cfg_.ImageName}));
    Transfer t{.curl = c, .file = &file, .progress = &progress, .stop = stop};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBlock);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "nolk-devops/1.0");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onXfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    // The folder first: a reply is only written once it is known to be 200.
    if (auto st = base::MkdirAll(folder, 0755); !st) return st.error();
    CURLcode rc = curl_easy_perform(c);
    if (t.badStatus != 0) return Errorf("HTTP {}", t.badStatus);
    if (t.failure) return *t.failure;
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Error("context canceled", ErrorKind::kCanceled);
    if (rc != CURLE_OK) {
      std::string why = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
      return Errorf("Get {}: {}", Quote(url), why);
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) return Errorf("HTTP {}", code);
    // An empty body still makes the file.
    if (!file.opened()) {
      if (auto st = file.Open(); !st) return st.error();
    }
    return file.Commit();
  }

  SourceConfig cfg_;
};

}  // namespace

std::unique_ptr<ImageSource> NewCDNSource(SourceConfig cfg) {
  return std::make_unique<CDNSource>(std::move(cfg));
}

}  // namespace nolk::devops::sources
