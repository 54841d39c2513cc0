// The palette: every named style of every command family, built once at
// start-up in this order and read-only afterwards, so concurrent tasks may
// render them freely. Grouped by the command file that uses them.
#pragma once

#include "term/style.h"

namespace nolk::term {

// agentic
extern const Style taskIDStyle;
// Each extern line only declares; the single object lives in palette.cpp. A new style needs a line
// in both places, and forgetting the definition shows up only when linking. A shade can change
// there without recompiling the files that include this header.
extern const Style taskTitleStyle;
// Do not use these from the initialiser of a global in another source file: C++ does not fix the
// order between files, so the style might not be built yet.
extern const Style taskPriorityHighStyle;
extern const Style taskPriorityMediumStyle;
extern const Style taskPriorityLowStyle;
extern const Style taskStatusPendingStyle;
extern const Style taskStatusInProgressStyle;
extern const Style taskStatusCompletedStyle;
extern const Style taskStatusBlockedStyle;
extern const Style taskLabelStyle;
// build
extern const Style buildHeaderStyle;
extern const Style buildTargetStyle;
extern const Style buildSuccessStyle;
extern const Style buildErrorStyle;
// The Dim styles of build, dev, release, sdk and test, and dimStyle below, currently look the same
// but are separate objects, so one family can change alone.
extern const Style buildDimStyle;
// ci
extern const Style ciSuccessStyle;
extern const Style ciFailureStyle;
extern const Style ciPendingStyle;
extern const Style ciSkippedStyle;
// dev
extern const Style devHeaderStyle;
extern const Style devSuccessStyle;
extern const Style devErrorStyle;
extern const Style devDimStyle;
extern const Style devValueStyle;
extern const Style devWarningStyle;
// docs
extern const Style docsFoundStyle;
extern const Style docsMissingStyle;
extern const Style docsFileStyle;
// health
extern const Style healthLabelStyle;
extern const Style healthValueStyle;
extern const Style healthGoodStyle;
extern const Style healthWarnStyle;
extern const Style healthBadStyle;
// impact
extern const Style impactDirectStyle;
extern const Style impactIndirectStyle;
extern const Style impactSafeStyle;
// issues
extern const Style issueRepoStyle;
extern const Style issueNumberStyle;
extern const Style issueTitleStyle;
extern const Style issueLabelStyle;
extern const Style issueAssigneeStyle;
extern const Style issueAgeStyle;
// php
extern const Style phpFrankenPHPStyle;
extern const Style phpViteStyle;
extern const Style phpHorizonStyle;
extern const Style phpReverbStyle;
extern const Style phpRedisStyle;
// Running and error are bold, stopped is plain grey.
extern const Style phpStatusRunning;
extern const Style phpStatusStopped;
extern const Style phpStatusError;
extern const Style phpDeployStyle;
extern const Style phpDeployPendingStyle;
extern const Style phpDeployFailedStyle;
// release
extern const Style releaseHeaderStyle;
extern const Style releaseSuccessStyle;
extern const Style releaseErrorStyle;
extern const Style releaseDimStyle;
extern const Style releaseValueStyle;
// reviews
extern const Style prNumberStyle;
extern const Style prTitleStyle;
extern const Style prAuthorStyle;
extern const Style prApprovedStyle;
extern const Style prChangesStyle;
extern const Style prPendingStyle;
extern const Style prDraftStyle;
// root
extern const Style nolkStyle;
extern const Style subPkgStyle;
extern const Style linkStyle;
// sdk
extern const Style sdkHeaderStyle;
extern const Style sdkSuccessStyle;
extern const Style sdkErrorStyle;
extern const Style sdkDimStyle;
// templates
extern const Style varStyle;
// Grey italic, not a neutral base for unstyled text.
extern const Style defaultStyle;
// test
extern const Style testHeaderStyle;
extern const Style testPassStyle;
extern const Style testFailStyle;
extern const Style testSkipStyle;
extern const Style testDimStyle;
extern const Style testCovHighStyle;
extern const Style testCovMedStyle;
extern const Style testCovLowStyle;
// work
extern const Style headerStyle;
// Render adds a space on each side for headerStyle through repoNameStyle: "main" takes 6 columns,
// not 4. Measure column widths on the rendered text or allow for the extra 2.
extern const Style cellStyle;
extern const Style dirtyStyle;
extern const Style aheadStyle;
extern const Style cleanStyle;
extern const Style repoNameStyle;
// The names in this last group carry no family prefix, so another successStyle or errorStyle
// declared in nolk::term would clash with them.
extern const Style successStyle;
extern const Style errorStyle;
extern const Style dimStyle;

}  // namespace nolk::term
