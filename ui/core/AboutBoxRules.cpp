#include "ui/core/AboutBoxRules.h"

namespace tidora {

std::string InfoCaption(const std::string& applicationTitle) {
    return applicationTitle + " - Info";
}

std::string VersionText(const std::string& applicationTitle) {
    // The title is plain ASCII: characters are bytes.
    return "Version " + (applicationTitle.size() > 6 ? applicationTitle.substr(6, 4) : "");
}

}  // namespace tidora
