/*
 * Gets the image from a GitHub release by running the gh command line tool, which brings its own
 * login. Each method is a separate run of gh, and its exit status decides success. Nothing is kept
 * between calls except the settings.
 */
#include "base/strings.h"
#include "devops/sources/source.h"
#include "gh/program.h"
#include "proc/proc.h"

namespace nolk::devops::sources {
namespace {

class GitHubSource : public ImageSource {
 public:
  explicit GitHubSource(SourceConfig cfg) : cfg_(std::move(cfg)) {}

  bool Available() override {
    // Without the program there is no point in asking for the login state, which is the second
    // condition. Both output streams are discarded to keep the probe silent.
    if (!proc::LookPath("gh")) return false;
    proc::Options o;
    o.out = proc::Output::kDiscard;
    o.err = proc::Output::kDiscard;
    return gh::Exec({"auth", "status"}, std::move(o)).ok();
  }

  Result<std::string> LatestVersion(std::stop_token stop) override {
    proc::Options o;
    o.out = proc::Output::kCapture;
    // Error output goes straight to the user, while standard output is captured as the result.
    o.err = proc::Output::kInherit;
    o.stop = stop;
    auto c =
        gh::Exec({"release", "view", "-R", cfg_.GitHubRepo, "--json", "tagName", "-q", ".tagName"},
                 std::move(o));
    if (!c.ok()) return Wrap(c.status.error(), "github.LatestVersion");
    // gh ends the tag with a newline. Left in, it would become part of the recorded version.
    return base::TrimSpace(c.out);
  }

  // The progress callback is not called; gh shares the terminal and shows its own output.
  Status Download(std::stop_token stop, const std::string& folder, const Progress&) override {
    proc::Options o;
    o.in = proc::Input::kInherit;
    o.out = proc::Output::kInherit;
    o.err = proc::Output::kInherit;
    o.stop = stop;
    // --clobber lets gh overwrite an image that is already in the folder, which an update needs.
    auto c = gh::Exec({"release", "download", "-R", cfg_.GitHubRepo, "-p", cfg_.ImageName, "-D",
                       folder, "--clobber"},
                      std::move(o));
    if (!c.ok()) return Wrap(c.status.error(), "github.Download");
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
