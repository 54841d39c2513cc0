/*
 * Gets images from the releases of a GitHub repository by running the gh program. Each method
 * builds one gh command and judges it by its result, so login and network access are left to gh.
 * Errors of LatestVersion and Download carry the method's name as a prefix.
 */
#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "devops/sources/source.h"
#include "gh/program.h"
#include "proc/proc.h"

namespace nolk::devops::sources {
namespace {

class GitHubSource : public ImageSource {
 public:
  explicit GitHubSource(SourceConfig cfg) : cfg_(std::move(cfg)) {}

  // The PATH lookup comes first, so nothing is started when gh is absent. After that only the
  // success of "gh auth status" counts, and its output is thrown away.
  bool Available() override {
    if (!proc::LookPath("gh")) return false;
    proc::Options o;
    o.out = proc::Output::kDiscard;
    o.err = proc::Output::kDiscard;
    return gh::Exec({"auth", "status"}, std::move(o)).ok();
  }

  Result<std::string> LatestVersion(std::stop_token stop) override {
    proc::Options o;
    o.out = proc::Output::kCapture;
    // Only standard output is captured as the version; gh's own messages still reach the user.
    o.err = proc::Output::kInherit;
    o.stop = stop;
    auto c =
        gh::Exec({"release", "view", "-R", cfg_.GitHubRepo, "--json", "tagName", "-q", ".tagName"},
                 std::move(o));
    if (!c.ok()) return Wrap(c.status.error(), "github.LatestVersion");
    // gh ends the tag with a newline, which would make it differ from a recorded version:
    // "v1.2.3\n" becomes "v1.2.3".
    return base::TrimSpace(c.out);
  }

  // gh writes into a folder of its own inside the images folder; the image
  // is renamed into place only when complete, so a failed download never
  // leaves a file that counts as installed (nor spoils the one installed).
  Status Download(std::stop_token stop, const std::string& folder, const Progress&) override {
    if (auto st = base::MkdirAll(folder, 0755); !st) return Wrap(st.error(), "github.Download");
    // Placed inside the images folder so that both paths lie on one file system, which rename
    // needs. The folder is removed when part goes out of scope, on failure as well.
    auto part = base::ScopedTempDir::MakeIn(folder, ".download-");
    if (!part) return Wrap(part.error(), "github.Download");
    proc::Options o;
    // gh shares the caller's terminal and can report there itself; the progress callback is not
    // called.
    o.in = proc::Input::kInherit;
    o.out = proc::Output::kInherit;
    o.err = proc::Output::kInherit;
    o.stop = stop;
    auto c = gh::Exec({"release", "download", "-R", cfg_.GitHubRepo, "-p", cfg_.ImageName, "-D",
                       part->path(), "--clobber"},
                      std::move(o));
    if (!c.ok()) return Wrap(c.status.error(), "github.Download");
    std::string got = base::Join({part->path(), cfg_.ImageName});
    std::string image = base::Join({folder, cfg_.ImageName});
    if (::rename(got.c_str(), image.c_str()) != 0)
      return Wrap(base::SysError("rename", got, errno), "github.Download");
    return Ok();
  }

  std::string Name() const override { return "github"; }

 private:
  SourceConfig cfg_;
};

}  // namespace

std::unique_ptr<ImageSource> NewGitHubSource(SourceConfig cfg) {
  return std::make_unique<GitHubSource>(std::move(cfg));
}

}  // namespace nolk::devops::sources
