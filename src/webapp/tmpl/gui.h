// The desktop-app template carried inside the program: a small Wails v3
// application (go.mod.tmpl, main.go.tmpl, html/.gitkeep, html/.placeholder)
// whose one placeholder is {{.AppName}}.
//
//   auto st = nolk::webapp::extractTemplate(nolk::webapp::tmpl::GuiTemplate(), appDir, data);
#pragma once

#include "base/embed.h"

namespace nolk::webapp::tmpl {

// The folder tmpl/gui, paths relative to it.
const base::EmbeddedFS& GuiTemplate();

}  // namespace nolk::webapp::tmpl
