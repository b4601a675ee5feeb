#include "ui/core/StartSummary.h"

#include "engine/FileSystem.h"
#include "engine/matching/Matcher.h"

namespace tidora {

namespace {

const std::string kIndent(26, ' ');

std::string YesNo(bool value) {
    return value ? "YES" : "NO";
}

#ifdef _WIN32
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}
#endif

void AddTargetLines(const StartSummary& summary, std::vector<std::string>& lines) {
    if (summary.AllDrives) {
        if (summary.LokalHarddisks && summary.Networkdrives)
            lines.emplace_back("Selected drive         :  All drives");
        else if (summary.LokalHarddisks)
            lines.emplace_back("Selected drive         :  All lokal harddisks");
        else if (summary.Networkdrives)
            lines.emplace_back("Selected drive         :  All networkdrives");
        lines.emplace_back("Selected directory     :  \\ (all directories)");
        return;
    }
#ifdef _WIN32
    // The drive letter and colon, then the rest of the path.
    lines.push_back("Selected drive         :  " + UpperAscii(summary.Drive.substr(0, 2)));
    lines.push_back("Selected directory     :  " +
                    UpperAscii(summary.Directory.size() > 2 ? summary.Directory.substr(2) : "\\"));
#else
    // A drive is a mount point here, and the directory is shown whole: the
    // part after the mount point alone would not say where it is.
    lines.push_back("Selected drive         :  " + DisplayPath(summary.Drive));
    lines.push_back("Selected directory     :  " + DisplayPath(summary.Directory));
#endif
}

}  // namespace

std::vector<std::string> StartSummaryLines(const StartSummary& summary) {
    std::vector<std::string> lines;
    AddTargetLines(summary, lines);
    const CleanupOptions& options = summary.Options;
    lines.push_back("Include subdirectories :  " + YesNo(options.IncludeSubdirs));
    lines.push_back("Confirm file deleting  :  " + YesNo(options.ConfirmDelete));
    lines.push_back("Include hidden files   :  " + YesNo(options.IncludeHiddenFiles));
    lines.push_back("Include Read-Only files:  " + YesNo(options.IncludeReadOnlyFiles));
    lines.push_back("Filesnames to delete   :  " + std::to_string(summary.Patterns.size()) +
                    " file(s)");
    for (const std::string& entry : summary.Patterns) lines.push_back(kIndent + entry);
    for (std::string& line : FilterSummaryLines(summary.Filters)) lines.push_back(std::move(line));
    // Later options appear only while they are on.
    if (options.ReviewMatches) {
        lines.emplace_back("Review matches first   :  YES");
        // The ticks in the review are the confirmation.
        if (options.ConfirmDelete)
            lines.push_back(kIndent + "(ticked files are not asked about again)");
    }
    if (options.MoveToTrash) lines.emplace_back("Move to trash          :  YES");
    // The count above says "1 file(s)" even when that one entry deletes
    // nearly everything in the tree.
    std::string everything;
    size_t named = 0;
    for (const std::string& entry : summary.Patterns) {
        if (!MatchesAlmostEverything(entry)) continue;
        if (named++ > 0) everything += ", ";
        everything += entry;
    }
    if (named > 0) {
        lines.push_back("WARNING: " + everything + (named == 1 ? " matches" : " match") +
                        " almost every file name !");
    }
    return lines;
}

std::string StartCaption(const std::string& applicationTitle) {
    return applicationTitle + " - Startinformation";
}

}  // namespace tidora
