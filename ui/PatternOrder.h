// The order of the pattern list boxes (PatternLess in
// ui/core/PatternListRules.h) with the user's locale as Qt knows it: the same
// in the main window and in the list editor.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/core/PatternListRules.h"

class QListWidget;

namespace tidora {

// The locale's case-insensitive comparison (a QCollator).
const PatternCollation& LocalePatternCollation();

void SortPatterns(QStringList& entries);

// The texts of box's items, top to bottom.
QStringList ListEntries(const QListWidget& box);
std::vector<std::string> ListEntriesUtf8(const QListWidget& box);

}  // namespace tidora
