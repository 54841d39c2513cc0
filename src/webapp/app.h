// Generating the desktop-app folder: the template carried inside the program
// extracted into it, and the web files copied below it.
//
//   base::TemplateData data;
//   data.Set("AppName", "site");
//   auto st = nolk::webapp::extractTemplate(GuiTemplate(), ".nolk/build/app", data);
//   st = nolk::webapp::copyTree("site", ".nolk/build/app/html", {});
#pragma once

#include <string>

#include "base/embed.h"
#include "base/template.h"
#include "errors/error.h"

namespace nolk::webapp {

// Copies every file of the folder into dest (created when missing). A file
// whose base name contains ".tmpl" is rendered with data and written with
// ".tmpl" removed from its name; others are copied unchanged. Folders get
// 0755, files 0644 (before the file-creation mask).
Status extractTemplate(const base::EmbeddedFS& folder, const std::string& dest,
                       const base::TemplateData& data);

// Reproduces src below dest, walking in lexical order: each folder (src
// included) is created with its own permission bits, each file's content is
// copied into a new file (0666 before the mask). A folder whose resolved path
// is skipDir (absolute; empty for none) is left out with all it holds. The
// first failure ends the walk.
Status copyTree(const std::string& src, const std::string& dest, const std::string& skipDir);

}  // namespace nolk::webapp
