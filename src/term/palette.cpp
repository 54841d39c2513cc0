/*
 * Defines the fixed looks that text is rendered with, each built by chaining calls that return a
 * changed copy, so no entry shares state with another. Building one only stores a colour and
 * flags; whether escapes are written is decided later, in Render. The header must be included
 * here: a const at namespace scope is private to its file unless an extern declaration came first,
 * and other files would then fail to link. Shades are spelled out per entry, so changing one
 * everywhere means editing each use.
 */
#include "term/palette.h"

namespace nolk::term {

// agentic
const Style taskIDStyle = Style().Fg("#3b82f6").Bold();
// The hex pairs become decimal on output: e2, e8, f0 render as 38;2;226;232;240.
const Style taskTitleStyle = Style().Fg("#e2e8f0");
// High is the only bold priority. With colour off the three levels render as identical text, so
// the wording has to carry the level.
const Style taskPriorityHighStyle = Style().Fg("#ef4444").Bold();
const Style taskPriorityMediumStyle = Style().Fg("#f59e0b");
const Style taskPriorityLowStyle = Style().Fg("#22c55e");
const Style taskStatusPendingStyle = Style().Fg("#6b7280");
const Style taskStatusInProgressStyle = Style().Fg("#3b82f6");
// Same look as low priority, just as blocked is the red of high priority without the bold.
const Style taskStatusCompletedStyle = Style().Fg("#22c55e");
const Style taskStatusBlockedStyle = Style().Fg("#ef4444");
const Style taskLabelStyle = Style().Fg("#a78bfa");
// build
const Style buildHeaderStyle = Style().Fg("#3b82f6").Bold();
const Style buildTargetStyle = Style().Fg("#e2e8f0");
const Style buildSuccessStyle = Style().Fg("#22c55e").Bold();
const Style buildErrorStyle = Style().Fg("#ef4444").Bold();
const Style buildDimStyle = Style().Fg("#6b7280");
// ci
const Style ciSuccessStyle = Style().Fg("#22c55e").Bold();
const Style ciFailureStyle = Style().Fg("#ef4444").Bold();
// Pending and skipped are plain, while the two final results are bold.
const Style ciPendingStyle = Style().Fg("#f59e0b");
const Style ciSkippedStyle = Style().Fg("#6b7280");
// dev
const Style devHeaderStyle = Style().Fg("#3b82f6").Bold();
const Style devSuccessStyle = Style().Fg("#22c55e").Bold();
const Style devErrorStyle = Style().Fg("#ef4444").Bold();
const Style devDimStyle = Style().Fg("#6b7280");
const Style devValueStyle = Style().Fg("#e2e8f0");
// Plain amber, where healthWarnStyle is the same amber in bold.
const Style devWarningStyle = Style().Fg("#f59e0b");
// docs
const Style docsFoundStyle = Style().Fg("#22c55e");
// A missing file gets the dim grey, not the red used for errors.
const Style docsMissingStyle = Style().Fg("#6b7280");
const Style docsFileStyle = Style().Fg("#3b82f6");
// health
const Style healthLabelStyle = Style().Fg("#6b7280");
const Style healthValueStyle = Style().Fg("#e2e8f0").Bold();
const Style healthGoodStyle = Style().Fg("#22c55e").Bold();
const Style healthWarnStyle = Style().Fg("#f59e0b").Bold();
// Good, warn and bad differ by colour alone; all three are bold.
const Style healthBadStyle = Style().Fg("#ef4444").Bold();
// impact
const Style impactDirectStyle = Style().Fg("#ef4444").Bold();
const Style impactIndirectStyle = Style().Fg("#f59e0b");
const Style impactSafeStyle = Style().Fg("#22c55e");
// issues
const Style issueRepoStyle = Style().Fg("#6b7280");
const Style issueNumberStyle = Style().Fg("#3b82f6").Bold();
const Style issueTitleStyle = Style().Fg("#e2e8f0");
const Style issueLabelStyle = Style().Fg("#f59e0b");
const Style issueAssigneeStyle = Style().Fg("#22c55e");
const Style issueAgeStyle = Style().Fg("#6b7280");
// php
const Style phpFrankenPHPStyle = Style().Fg("#6366f1");
// These service colours are separate from the shared shades, except for Redis, whose red equals
// phpDeployFailedStyle.
const Style phpViteStyle = Style().Fg("#eab308");
const Style phpHorizonStyle = Style().Fg("#f97316");
const Style phpReverbStyle = Style().Fg("#8b5cf6");
const Style phpRedisStyle = Style().Fg("#ef4444");
const Style phpStatusRunning = Style().Fg("#22c55e").Bold();
const Style phpStatusStopped = Style().Fg("#6b7280");
const Style phpStatusError = Style().Fg("#ef4444").Bold();
// Not the usual success green: this is 16;185;129 against 34;197;94.
const Style phpDeployStyle = Style().Fg("#10b981");
const Style phpDeployPendingStyle = Style().Fg("#f59e0b");
const Style phpDeployFailedStyle = Style().Fg("#ef4444");
// release
const Style releaseHeaderStyle = Style().Fg("#3b82f6").Bold();
const Style releaseSuccessStyle = Style().Fg("#22c55e").Bold();
const Style releaseErrorStyle = Style().Fg("#ef4444").Bold();
const Style releaseDimStyle = Style().Fg("#6b7280");
const Style releaseValueStyle = Style().Fg("#e2e8f0");
// reviews
const Style prNumberStyle = Style().Fg("#a855f7").Bold();
const Style prTitleStyle = Style().Fg("#e2e8f0");
const Style prAuthorStyle = Style().Fg("#3b82f6");
const Style prApprovedStyle = Style().Fg("#22c55e").Bold();
const Style prChangesStyle = Style().Fg("#f59e0b").Bold();
const Style prPendingStyle = Style().Fg("#6b7280");
// Identical to prPendingStyle, so only the text tells a draft from a pending review.
const Style prDraftStyle = Style().Fg("#6b7280");
// root
const Style nolkStyle = Style().Fg("#3b82f6").Bold();
const Style subPkgStyle = Style().Fg("#e2e8f0").Bold();
// The one underlined entry; its codes come out as 4;38;2;59;130;246.
const Style linkStyle = Style().Fg("#3b82f6").Underline();
// sdk
const Style sdkHeaderStyle = Style().Fg("#3b82f6").Bold();
const Style sdkSuccessStyle = Style().Fg("#22c55e").Bold();
const Style sdkErrorStyle = Style().Fg("#ef4444").Bold();
const Style sdkDimStyle = Style().Fg("#6b7280");
// templates
const Style varStyle = Style().Fg("#f59e0b");
// The one italic entry, giving 3;38;2;107;114;128.
const Style defaultStyle = Style().Fg("#6b7280").Italic();
// test
const Style testHeaderStyle = Style().Fg("#3b82f6").Bold();
const Style testPassStyle = Style().Fg("#22c55e").Bold();
const Style testFailStyle = Style().Fg("#ef4444").Bold();
// Skipped tests are amber, whereas ciSkippedStyle is grey.
const Style testSkipStyle = Style().Fg("#f59e0b");
const Style testDimStyle = Style().Fg("#6b7280");
const Style testCovHighStyle = Style().Fg("#22c55e");
// The limits between high, medium and low are not set here; the caller picks the style.
const Style testCovMedStyle = Style().Fg("#f59e0b");
const Style testCovLowStyle = Style().Fg("#ef4444");
// work
const Style headerStyle = Style().Fg("#3b82f6").Bold().Pad();
// Padding alone writes no escapes: "ab" becomes " ab " with colour on or off.
const Style cellStyle = Style().Pad();
const Style dirtyStyle = Style().Fg("#ef4444").Pad();
const Style aheadStyle = Style().Fg("#22c55e").Pad();
// Padded like its neighbours, so a clean cell is as wide as a dirty or ahead one holding equally
// long text.
const Style cleanStyle = Style().Fg("#6b7280").Pad();
const Style repoNameStyle = Style().Fg("#e2e8f0").Bold().Pad();
// From here on there is no padding, so these fit inside running text.
const Style successStyle = Style().Fg("#22c55e").Bold();
const Style errorStyle = Style().Fg("#ef4444").Bold();
const Style dimStyle = Style().Fg("#6b7280");

}  // namespace nolk::term
