#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "base/unique_fd.h"
#include "devops/sources/source.h"
#include "net/http.h"

namespace nolk::devops::sources {
namespace {

// Owns the partial file: it is written beside the image and renamed over it
// only when complete, so a failed update keeps the installed image.
class PartFile {
 public:
  PartFile(std::string final_path) : final_(std::move(final_path)), part_(final_ + ".partial") {}
  ~PartFile() {
    fd_.reset();
    if (!done_) ::unlink(part_.c_str());
  }
  Status Open() {
    fd_.reset(::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_) return base::SysError("open", final_, errno);
    return Ok();
  }
  bool opened() const { return fd_.valid(); }
  Status Write(const char* p, size_t n) {
    return base::WriteAll(fd_.get(), std::string_view(p, n), final_);
  }
  Status Commit() {
    if (fd_.Close() != 0) return base::SysError("close", final_, errno);
    if (::rename(part_.c_str(), final_.c_str()) != 0)
      return base::SysError("rename", final_, errno);
    done_ = true;
    return Ok();
  }

 private:
  std::string final_, part_;
  base::UniqueFd fd_;
  bool done_ = false;
};

class CDNSource : public ImageSource {
 public:
  explicit CDNSource(SourceConfig cfg) : cfg_(std::move(cfg)) {}

  // Needs just a configured address; the server isn't contacted.
  bool Available() override { return !cfg_.CDNURL.empty(); }

  // A fixed text, so an image installed from here never shows an update while this source answers.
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
    PartFile file(base::Join({folder, cfg_.ImageName}));
    int64_t written = 0;
    int badStatus = 0;
    bool fileFailed = false;
    // An image can't prove itself whole: a reply without a length fails.
    net::Request req{.url = url, .user_agent = "nolk-devops/1.0", .stop = stop, .need_length = true};
    req.on_data = [&](std::string_view piece, const net::Response& so_far) -> Status {
      // Only a 200 reply is written, and the file is made when it begins.
      if (so_far.status != 200) {
        badStatus = so_far.status;
        return Errorf("HTTP {}", so_far.status);
      }
      Status st = file.opened() ? Ok() : file.Open();
      if (st) st = file.Write(piece.data(), piece.size());
      if (!st) {
        fileFailed = true;
        return st;
      }
      written += static_cast<int64_t>(piece.size());
      if (progress) progress(written, so_far.content_length);
      return Ok();
    };

    // The folder first: a reply is only written once it is known to be 200.
    if (auto st = base::MkdirAll(folder, 0755); !st) return st.error();
    auto r = net::Do(req);
    if (badStatus != 0) return Errorf("HTTP {}", badStatus);
    if (!r.ok()) {
      const Error& why = r.status.error();
      if (why.Is(ErrorKind::kCanceled)) return Error("context canceled", ErrorKind::kCanceled);
      if (fileFailed) return why;
      return Errorf("Get {}: {}", Quote(url), why.text());
    }
    if (r.response.status != 200) return Errorf("HTTP {}", r.response.status);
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
