// The order of the pattern list boxes: case-insensitive, by the user's
// locale, the same in the main window and in the list editor. Entries that
// differ only in case (possible from a hand-edited settings file) are kept
// in a fixed order among themselves, so the order never depends on the
// order of insertion.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace tidora {

// True when a is to be listed before b.
bool PatternLess(const QString& a, const QString& b);

void SortPatterns(QStringList& entries);

// The row at which entry belongs in a list already in that order (after any
// entries that compare equal).
int PatternInsertRow(const QStringList& sorted, const QString& entry);

// Inserts entry into box at its sorted row and returns the row.
int InsertPatternSorted(QListWidget& box, const QString& entry);

// The texts of box's items, top to bottom.
QStringList ListEntries(const QListWidget& box);

}  // namespace tidora
