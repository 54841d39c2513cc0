// Steps the package publishers share: the embedded templates, progress
// lines, and the clone / commit / push of a package repository.
//
//   auto tmp = base::ScopedTempDir::Make("homebrew-tap-");
//   if (auto st = GhClone(ctx, tap, tmp->path()); !st) return Wrap(st.error(), "...");
//   if (auto st = CommitAndPush(ctx, tmp->path(), "homebrew.Publish", msg, {"push"}); !st) return st;
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "proc/proc.h"
#include "release/publisher.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

// Writes line and a line end to ctx.Out() and flushes, so the line stands
// before the output of the program that runs next.
void Say(const Context& ctx, std::string_view line);

// Runner options for a publishing step: tied to the stop token, both
// streams on the terminal (or discarded).
proc::Options PassThrough(const Context& ctx);
proc::Options Discarded(const Context& ctx);

// `gh repo clone REPO DIR -- --depth=1`, output on the terminal.
Status GhClone(const Context& ctx, const std::string& repo, const std::string& dir);

// In dir: `git add .` (output discarded), `git commit -m MESSAGE` and
// `git PUSHARGS...` (output on the terminal). Failures read
// "<op>: git add failed: %w", "<op>: git commit failed: %w" and
// "<op>: git push failed: %w".
Status CommitAndPush(const Context& ctx, const std::string& dir, std::string_view op,
                     const std::string& message, const std::vector<std::string>& pushArgs);

}  // namespace nolk::release::publishers
