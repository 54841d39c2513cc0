// Archives and checksum lists of build artifacts.
//
//   auto archived = nolk::build::ArchiveAll(built.artifacts);  // dist/app_linux_amd64.tar.gz
//   if (!archived.ok()) return archived.status.error();
//   auto summed = nolk::build::ChecksumAll(archived.artifacts);
//   if (!summed.ok()) return summed.status.error();
//   auto st = nolk::build::WriteChecksumFile(summed.artifacts, "dist/CHECKSUMS.txt");
//
// An archive holds one entry, the artifact's file under its base name. Its
// name is "<base without one .exe>_<os>_<arch>" plus ".zip" for the OS
// "windows", ".tar.gz" otherwise, in the parent of the artifact's folder.
// Archives and the list are written under a temporary name and renamed, so a
// failure never leaves a half-written file. Files are streamed, never read
// whole.
#pragma once

#include <string>
#include <vector>

#include "build/build.h"
#include "errors/error.h"

namespace nolk::build {

// Packs one artifact; the result names the archive and keeps OS, Arch and
// Checksum. Fails with "build.Archive: artifact path is empty",
// "build.Archive: source file not found: %w",
// "build.Archive: source path is a directory, expected file" or
// "build.Archive: failed to create archive: %w".
Result<Artifact> Archive(const Artifact& artifact);

// Archive on each in order. Artifacts that are not regular files (an app
// bundle folder, a Docker image reference) pass through unchanged. On the
// first failure: the archives made so far and
// "build.ArchiveAll: failed to archive %s: %w".
ArtifactsResult ArchiveAll(const std::vector<Artifact>& artifacts);

// The artifact with the SHA-256 of its file in Checksum. Fails with
// "build.Checksum: artifact path is empty", "build.Checksum: failed to open
// file: %w" or "build.Checksum: failed to hash file: %w".
Result<Artifact> Checksum(const Artifact& artifact);

// Checksum on each in order; artifacts that are not regular files pass
// through unchanged. On the first failure: those done so far and
// "build.ChecksumAll: failed to checksum %s: %w".
ArtifactsResult ChecksumAll(const std::vector<Artifact>& artifacts);

// Writes "<checksum>  <base name>\n" lines, sorted as whole texts, to path
// (0644, parent created 0755). An empty list writes nothing. Artifacts
// without a checksum that are not regular files (passed through by
// ChecksumAll) are left out; any other artifact without a checksum fails with
// "build.WriteChecksumFile: artifact %s has no checksum" before anything is
// written.
Status WriteChecksumFile(const std::vector<Artifact>& artifacts, const std::string& path);

// Whether the artifact's path names a regular file (following links): the
// artifacts that are archived, checksummed and listed.
bool IsFileArtifact(const Artifact& artifact);

// The checksum list's file name in the output folder.
inline constexpr std::string_view kChecksumFileName = "CHECKSUMS.txt";

}  // namespace nolk::build
