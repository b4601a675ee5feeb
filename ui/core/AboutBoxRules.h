// The about box's and the help command's rules. No toolkit.
//
// Contract for a window built on these rules: the about box (InfoForm())
// is opened by Info only while no run is in progress, with the main window
// hidden; its caption is InfoCaption(application title) and its Version
// label reads VersionText(application title). OK, Esc and the close box all
// close it and show the main window again (which reloads the settings and
// the pattern list). Help (and F1, also during a run) opens the help file
// "Tidora.HLP" beside the program at its topic "Start".
#pragma once

#include <string>

namespace tidora {

// "Tidora 1.2 - Info".
std::string InfoCaption(const std::string& applicationTitle);
// "Version " and the title's four characters from its seventh on: with
// "Tidora 1.2" the version text is " 1.2", so the label reads "Version  1.2".
std::string VersionText(const std::string& applicationTitle);

}  // namespace tidora
