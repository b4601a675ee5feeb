// The filters dialog's rules: what its fields show, how Ok reads them (or
// refuses them, naming the field at fault), the protected directories' list
// and the Add dialog's check of a typed entry. No toolkit: the fields are
// the UTF-8 texts and indexes the window reads from its controls.
//
// Contract for a window built on these rules (FiltersForm(),
// ProtectedEntryForm()):
// - Settings > Filters... opens the dialog, modal, only while no run is in
//   progress. It edits a copy of the main window's filters: on show its
//   caption is FiltersCaption(main window caption) and the fields are
//   FieldsOf(the filters), with edDays focused and its text selected.
// - Ok: ReadFilterFields. A refusal is shown as an information message
//   with the application's title as caption; the dialog stays open with the
//   focus on the field named and its text selected. Sound fields are saved
//   (SaveFilters) and only then handed to the main window; a save that
//   fails is shown as an error and the dialog stays open. Cancel, Esc and
//   the close box change nothing. Ok is the default button.
// - Add .git, .hg, .svn adds VersionControlNames(); Add the Trash adds the
//   engine's TrashDirectories(); each through AddProtectedEntry, so that no
//   entry is listed twice. Remove: RemoveProtectedEntry with the selected
//   row.
// - Add... opens the entry dialog (caption kProtectedEntryCaption): its Ok
//   is enabled while the field holds more than blanks (ProtectedEntryTyped)
//   and is the default; Ok checks the entry with CheckProtectedEntry: an
//   accepted one is added to the list and closes the dialog, a refused one
//   is said with the application's title as caption, and the dialog stays
//   open with the field's text selected. Browse... picks a directory into
//   the field, links shown as themselves, then focuses Ok.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/matching/Filters.h"

namespace tidora {

// The units in the order of the unit boxes' items.
inline constexpr std::array<SizeUnit, 4> kFilterUnits{SizeUnit::Bytes, SizeUnit::KB, SizeUnit::MB,
                                                      SizeUnit::GB};

// What the dialog's fields hold.
struct FilterFields {
    std::string Days;                    // edDays
    bool NotAccessed = false;            // chkNotAccessed
    std::string MinSize;                 // edMinSize: empty for no limit
    size_t MinUnit = 0;                  // cbMinUnit, an index into kFilterUnits
    std::string MaxSize;                 // edMaxSize
    size_t MaxUnit = 0;                  // cbMaxUnit
    std::vector<std::string> Protected;  // lbProtected, in its order
    friend bool operator==(const FilterFields&, const FilterFields&) = default;
};

// The fields showing filters.
FilterFields FieldsOf(const FileFilters& filters);

struct FiltersReading {
    std::optional<FileFilters> Filters;  // the fields' filters, when they are sound
    const char* Field = nullptr;         // otherwise the object name of the field at fault
    std::string Refusal;                 // and what the message says
};
// Ok: the age a whole number of days, each size empty (no limit) or a whole
// number (0 is a limit), the smallest not above the largest.
FiltersReading ReadFilterFields(const FilterFields& fields);

// "<main caption>  -  filters".
std::string FiltersCaption(const std::string& mainCaption);

// Adds entry at the end unless it is empty or listed already; true when added.
bool AddProtectedEntry(std::vector<std::string>& list, const std::string& entry);
// Removes the entry at row (nothing past the end); the row to select next
// (the same, or the new last one), nullopt when the list is empty.
std::optional<size_t> RemoveProtectedEntry(std::vector<std::string>& list, size_t row);
// ".git", ".hg", ".svn".
std::vector<std::string> VersionControlNames();

// The entry dialog.
extern const char* const kProtectedEntryCaption;
// True when Ok may be pressed: the field holds more than blanks.
bool ProtectedEntryTyped(const std::string& text);
struct ProtectedEntryCheck {
    std::string Entry;    // the entry for the list: empty when refused or nothing typed
    std::string Refusal;  // what the message says, when refused
};
// A name alone (".git", "node_modules") is taken as typed, without the
// blanks around it. Anything else is a path: "~/" at its start leads from
// home, and
// it must be a full path that leads to a directory now, or a mistyped one
// would protect nothing; it is listed cleaned (no ".", "..", doubled or
// trailing separators; the system's separators).
ProtectedEntryCheck CheckProtectedEntry(const std::string& typed, const std::string& home);
// A path cleaned as above, without asking the file system.
std::string CleanPath(const std::string& path);

}  // namespace tidora
