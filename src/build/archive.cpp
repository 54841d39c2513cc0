/*
 * Packs build outputs into one-entry zip or tar.gz archives, hashes files with SHA-256 and writes
 * the sorted checksum list. An archive is first written completely under a temporary name beside
 * its destination, and a separate commit step renames it into place. The batch functions do the
 * slow work in parallel, each job filling its own slot, then walk the slots in input order on the
 * calling thread, so results and the first reported error do not depend on thread timing.
 * Artifacts that are not regular files skip the batch work and keep their place in the result.
 */
#include "build/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/unique_fd.h"

namespace nolk::build {
namespace {

// Large enough that a 50 MB artifact takes few system calls, small enough to
// keep several archives in flight at once.
constexpr size_t kChunk = 1 << 20;


enum class Kind { kTarGz, kZip };

Kind kindOf(const Artifact& a) { return a.OS == "windows" ? Kind::kZip : Kind::kTarGz; }

std::string extensionOf(Kind k) { return k == Kind::kZip ? ".zip" : ".tar.gz"; }

// Goes up two folders from the file: dist/windows_amd64/app.exe for windows/amd64 becomes
// dist/app_windows_amd64.zip. The suffix is cut whatever the OS, but only in lower case, and other
// dots stay in the name.
std::string archiveFilename(const Artifact& artifact, const std::string& extension) {
  std::string name = base::BaseName(artifact.Path);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
    name.resize(name.size() - 4);
  }
  std::string file = fmt::format("{}_{}_{}{}", name, artifact.OS, artifact.Arch, extension);
  return base::Join({base::DirName(base::DirName(artifact.Path)), file});
}

// libarchive owns the message and may have none, hence the fallback. Call this while the handle is
// still alive, before ArchiveWriter frees it.
Error archiveError(struct archive* a, std::string_view what) {
  const char* msg = archive_error_string(a);
  return Errorf("{}: {}", what, msg ? msg : "unknown libarchive error");
}

// A new file beside dest that only this process writes, created 0666 before
// the file-creation mask, as the finished archive should be.
Result<std::pair<base::UniqueFd, std::string>> createTemp(const std::string& dest) {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  // The temporary file shares the destination's folder because rename replaces a file atomically
  // only within one filesystem.
  const std::string dir = base::DirName(dest);
  const std::string base = base::BaseName(dest);
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string tmp = base::Join({dir, fmt::format(".{}.tmp-{:08x}", base, rng() & 0xffffffff)});
    // O_EXCL makes the creation fail if the name is taken, so two writers cannot share a file.
    // Only that failure draws a new random suffix; other errors return at once, naming the
    // destination rather than the temporary file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair<base::UniqueFd, std::string>(base::UniqueFd(fd), tmp);
    if (errno != EEXIST) return base::SysError("open", dest, errno);
  }
  return base::SysError("open", dest, EEXIST);
}

// Frees the handle on every return path. The handle is null when allocation failed, so test it
// before use. Freeing an archive that was not closed may still write its end, so the descriptor it
// writes to must outlive this object.
struct ArchiveWriter {
  struct archive* a = archive_write_new();
  ~ArchiveWriter() {
    if (a) archive_write_free(a);
  }
};

struct EntryHolder {
  struct archive_entry* e = archive_entry_new();
  ~EntryHolder() {
    if (e) archive_entry_free(e);
  }
};

// Writes the archive of source under a temporary name beside destination
// and returns that name; the caller renames it into place. Nothing is left
// behind on failure.
Result<std::string> writeArchive(Kind kind, const std::string& source,
                                 const std::string& destination) {
  const bool zip = kind == Kind::kZip;
  base::UniqueFd src(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) {
    return Wrap(base::SysError("open", source, errno), "failed to open source file");
  }
  // The details come from the open descriptor, not the path, so they describe the very file that
  // is read even if the path is replaced meanwhile.
  struct stat st;
  if (::fstat(src.get(), &st) != 0) {
    return Wrap(base::SysError("stat", source, errno), "failed to stat source file");
  }
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // A folder of the archive's name cannot be replaced; say so as creating
  // the file would.
  struct stat dst;
  // Without this test the failure would show only at the rename, after the whole source had been
  // compressed. A failing stat is the normal case of no earlier archive and is passed over.
  if (::stat(destination.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode)) {
    return Wrap(base::SysError("open", destination, EISDIR), "failed to create archive file");
  }
  auto created = createTemp(destination);
  if (!created) return Wrap(created.error(), "failed to create archive file");
  base::UniqueFd out = std::move(created->first);
  const std::string tmp = created->second;
  // Holds a reference to tmp, so it must be declared after it. Locals are destroyed in reverse
  // order: the archive handle goes first, then this removes the file, then the descriptor closes.
  struct RemoveUnlessKept {
    const std::string& path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{tmp};

  ArchiveWriter w;
  if (!w.a) return Errorf("failed to create archive writer");
  // Each setup step runs only if the one before returned ARCHIVE_OK, so rc keeps the first
  // problem, and a mere warning also stops the archive. The format comes first because the "zip:"
  // option is addressed to it.
  int rc;
  if (zip) {
    rc = archive_write_set_format_zip(w.a);
    if (rc == ARCHIVE_OK) rc = archive_write_set_options(w.a, "zip:compression=deflate");
  } else {
    rc = archive_write_set_format_pax_restricted(w.a);
    if (rc == ARCHIVE_OK) rc = archive_write_add_filter_gzip(w.a);
  }
  if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_per_block(w.a, 64 * 1024);
  // A last block size of 1 lets the final block end where the data ends instead of being padded to
  // 64 KiB.
  if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(w.a, 1);
  if (rc == ARCHIVE_OK) rc = archive_write_open_fd(w.a, out.get());
  if (rc != ARCHIVE_OK) return archiveError(w.a, "failed to create archive file");

  EntryHolder entry;
  if (!entry.e) return Errorf("failed to create {} header: out of memory", zip ? "zip" : "tar");
  // The copied stat supplies size, mode and modification time; the size must be set before the
  // header is written. The other times are dropped so that merely reading or copying the source
  // does not change the archive's bytes.
  archive_entry_copy_stat(entry.e, &st);
  archive_entry_unset_atime(entry.e);
  archive_entry_unset_ctime(entry.e);
  archive_entry_unset_birthtime(entry.e);
  // Only the base name is stored, so dist/linux_amd64/app unpacks as app without its folders.
  archive_entry_set_pathname(entry.e, base::BaseName(source).c_str());
  if (archive_write_header(w.a, entry.e) != ARCHIVE_OK) {
    return archiveError(w.a, zip ? "failed to create zip entry" : "failed to write tar header");
  }

  const char* contentError =
      zip ? "failed to write file content to zip" : "failed to write file content to tar";
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    ssize_t n = ::read(src.get(), buf.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wrap(base::SysError("read", source, errno), contentError);
    }
    if (n == 0) break;
    // libarchive may accept fewer bytes than offered, so the rest is offered again from off until
    // the whole chunk is taken.
    for (ssize_t off = 0; off < n;) {
      la_ssize_t wrote = archive_write_data(w.a, buf.get() + off, static_cast<size_t>(n - off));
      if (wrote < 0) return archiveError(w.a, contentError);
      off += wrote;
    }
  }

  // The trailers are what makes the file readable: a failure here fails the
  // archive instead of publishing a truncated one.
  if (archive_write_close(w.a) != ARCHIVE_OK) {
    return archiveError(w.a, "failed to finish archive");
  }
  // Closing comes after the archive's trailers are written, and its result counts because some
  // filesystems report a failed write only here.
  if (out.Close() != 0) {
    return Wrap(base::SysError("close", destination, errno), "failed to finish archive");
  }
  // From here the caller owns the temporary file and must rename or remove it.
  cleanup.keep = true;
  return tmp;
}

Status commitArchive(const std::string& tmp, const std::string& destination) {
  if (::rename(tmp.c_str(), destination.c_str()) != 0) {
    // The error number is saved first because unlink may overwrite it.
    int err = errno;
    ::unlink(tmp.c_str());
    return Wrap(base::SysError("rename", destination, err), "failed to finish archive");
  }
  return Ok();
}

// The checks of Archive before any file is written.
Status checkSource(const Artifact& artifact) {
  if (artifact.Path.empty()) return Errorf("build.Archive: artifact path is empty");
  struct stat st;
  if (::stat(artifact.Path.c_str(), &st) != 0) {
    return Wrap(base::SysError("stat", artifact.Path, errno),
                "build.Archive: source file not found");
  }
  // stat follows links, so a link to a folder is refused as well.
  if (S_ISDIR(st.st_mode))
    return Errorf("build.Archive: source path is a directory, expected file");
  return Ok();
}

// Passed through the archive and checksum steps unchanged: a Docker image
// reference or an app bundle folder.
bool passesThrough(const Artifact& a) { return !a.Path.empty() && !IsFileArtifact(a); }

Result<std::string> hashFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return Wrap(base::SysError("open", path, errno), "build.Checksum: failed to open file");
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return Errorf("build.Checksum: failed to hash file: cannot start SHA-256");
  }
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wrap(base::SysError("read", path, errno), "build.Checksum: failed to hash file");
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.get(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  // The high half of a byte comes first: 0xaf gives "af", and the 32 bytes of SHA-256 give 64
  // characters.
  for (unsigned int i = 0; i < len; i++) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Runs job(i) for i in [0, n) on up to one thread per core; the jobs are
// independent and their results are taken in order by the caller.
template <class Job>
void forEachParallel(size_t n, Job job) {
  // hardware_concurrency may return 0, which counts as one core. Three jobs on eight cores start
  // three threads; zero or one job runs on the calling thread.
  size_t workers = std::min<size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
  if (workers <= 1) {
    for (size_t i = 0; i < n; i++) job(i);
    return;
  }
  // Each fetch_add hands out an index once, so no job runs twice. With 5 jobs and 4 threads the
  // counter ends at 9, since every thread draws one index past the end before it stops.
  std::atomic<size_t> next{0};
  // The threads join when pool is destroyed, so the function returns only after all jobs are done.
  // pool must stay declared after next, which the threads use by reference.
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (size_t w = 0; w < workers; w++) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < n;) job(i);
    });
  }
}

}  // namespace

bool IsFileArtifact(const Artifact& artifact) {
  struct stat st;
  return !artifact.Path.empty() && ::stat(artifact.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<Artifact> Archive(const Artifact& artifact) {
  if (auto st = checkSource(artifact); !st) return st.error();
  Kind kind = kindOf(artifact);
  std::string dest = archiveFilename(artifact, extensionOf(kind));
  auto tmp = writeArchive(kind, artifact.Path, dest);
  if (!tmp) return Wrap(tmp.error(), "build.Archive: failed to create archive");
  if (auto st = commitArchive(*tmp, dest); !st) {
    return Wrap(st.error(), "build.Archive: failed to create archive");
  }
  // The checksum is carried over as it was and does not describe the new archive; run Checksum on
  // the result for that.
  return Artifact{dest, artifact.OS, artifact.Arch, artifact.Checksum};
}

ArtifactsResult ArchiveAll(const std::vector<Artifact>& artifacts) {
  ArtifactsResult result;
  const size_t n = artifacts.size();
  if (n == 0) return result;

  // Each archive is written under a temporary name concurrently, then the
  // names are put in place in input order up to the first failure, so the
  // files on disk are those a one-by-one run would leave.
  struct Job {
    bool pass = false;
    std::string dest;
    // After prepare this holds the temporary file's name or the error that commit will report; for
    // a passed-through artifact it stays an empty string.
    Result<std::string> tmp = std::string();
  };
  std::vector<Job> jobs(n);
  std::set<std::string> dests;
  bool distinct = true;
  for (size_t i = 0; i < n; i++) {
    // An image reference names nothing on disk, so a path that cannot be found passes through too.
    // An empty path does not, and fails in checkSource.
    jobs[i].pass = passesThrough(artifacts[i]);
    if (jobs[i].pass) continue;
    jobs[i].dest = archiveFilename(artifacts[i], extensionOf(kindOf(artifacts[i])));
    // For example, app and app.exe in dist/linux_amd64, both for linux/amd64, map to
    // dist/app_linux_amd64.tar.gz.
    if (!dests.insert(jobs[i].dest).second) distinct = false;
  }
  // Runs on several threads, so it touches only slot i and stores errors instead of returning
  // them.
  auto prepare = [&](size_t i) {
    if (jobs[i].pass) return;
    const Artifact& a = artifacts[i];
    if (auto st = checkSource(a); !st) {
      jobs[i].tmp = st.error();
      return;
    }
    auto tmp = writeArchive(kindOf(a), a.Path, jobs[i].dest);
    jobs[i].tmp =
        tmp ? std::move(tmp)
            : Result<std::string>(Wrap(tmp.error(), "build.Archive: failed to create archive"));
  };

  // Appends to the shared result, so it must be called from one thread and in input order.
  auto commit = [&](size_t i) -> Status {
    const Artifact& a = artifacts[i];
    if (jobs[i].pass) {
      result.artifacts.push_back(a);
      return Ok();
    }
    Status st;
    if (!jobs[i].tmp) {
      st = jobs[i].tmp.error();
    } else if (auto c = commitArchive(*jobs[i].tmp, jobs[i].dest); !c) {
      st = Wrap(c.error(), "build.Archive: failed to create archive");
    }
    if (!st) return Wrapf(st.error(), "build.ArchiveAll: failed to archive {}", a.Path);
    result.artifacts.push_back({jobs[i].dest, a.OS, a.Arch, a.Checksum});
    return Ok();
  };

  if (!distinct) {
    // Two artifacts map to one archive name: the later one replaces the
    // earlier, so keep the order by working one at a time.
    for (size_t i = 0; i < n; i++) {
      prepare(i);
      if (auto st = commit(i); !st) {
        result.status = st;
        return result;
      }
    }
    return result;
  }

  forEachParallel(n, prepare);
  for (size_t i = 0; i < n; i++) {
    if (auto st = commit(i); !st) {
      result.status = st;
      // Later jobs may have finished their temporary files already, and nobody will rename them
      // now. Job i needs no cleanup: it either has no file or commitArchive removed it.
      for (size_t j = i + 1; j < n; j++) {
        if (!jobs[j].pass && jobs[j].tmp) ::unlink(jobs[j].tmp->c_str());
      }
      return result;
    }
  }
  return result;
}

Result<Artifact> Checksum(const Artifact& artifact) {
  if (artifact.Path.empty()) return Errorf("build.Checksum: artifact path is empty");
  auto sum = hashFile(artifact.Path);
  if (!sum) return sum.error();
  return Artifact{artifact.Path, artifact.OS, artifact.Arch, *sum};
}

ArtifactsResult ChecksumAll(const std::vector<Artifact>& artifacts) {
  ArtifactsResult result;
  const size_t n = artifacts.size();
  if (n == 0) return result;
  // A slot left empty means the artifact passes through unchanged.
  std::vector<std::optional<Result<Artifact>>> done(n);
  forEachParallel(n, [&](size_t i) {
    if (!passesThrough(artifacts[i])) done[i] = Checksum(artifacts[i]);
  });
  for (size_t i = 0; i < n; i++) {
    if (!done[i]) {
      result.artifacts.push_back(artifacts[i]);
      continue;
    }
    if (!*done[i]) {
      // Later files were hashed as well, but their sums are dropped so the list ends at the first
      // failure.
      result.status =
          Wrapf(done[i]->error(), "build.ChecksumAll: failed to checksum {}", artifacts[i].Path);
      return result;
    }
    result.artifacts.push_back(**done[i]);
  }
  return result;
}

Status WriteChecksumFile(const std::vector<Artifact>& artifacts, const std::string& path) {
  std::vector<std::string> lines;
  lines.reserve(artifacts.size());
  for (const auto& a : artifacts) {
    if (a.Checksum.empty()) {
      // Whether the path is a regular file is looked up now, not remembered from ChecksumAll.
      if (passesThrough(a)) continue;
      return Errorf("build.WriteChecksumFile: artifact {} has no checksum", a.Path);
    }
    // Two spaces between sum and name is the layout sha256sum -c reads; with base names only, the
    // check is run from the folder holding the files.
    lines.push_back(fmt::format("{}  {}", a.Checksum, base::BaseName(a.Path)));
  }
  if (lines.empty()) return Ok();
  // Each line starts with its checksum, so the order follows the sums, not the names, and the same
  // artifacts give the same file whatever their input order.
  std::sort(lines.begin(), lines.end());
  std::string content = base::JoinStrings(lines, "\n") + "\n";
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st) {
    return Wrap(st.error(), "build.WriteChecksumFile: failed to create directory");
  }
  if (auto st = base::WriteFileAtomic(path, content, 0644); !st) {
    return Wrap(st.error(), "build.WriteChecksumFile: failed to write file");
  }
  return Ok();
}

}  // namespace nolk::build
