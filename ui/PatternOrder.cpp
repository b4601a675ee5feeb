#include "ui/PatternOrder.h"

#include <QCollator>
#include <QListWidget>
#include <QLocale>
#include <algorithm>

namespace tidora {

namespace {

// A collator is costly to set up; the list boxes live on the user-interface
// thread only, but the order is a plain function, so keep one per thread.
const QCollator& Collator() {
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

}  // namespace

bool PatternLess(const QString& a, const QString& b) {
    const int order = Collator().compare(a, b);
    if (order != 0) return order < 0;
    // Equal to the collator ("*.bak" and "*.BAK"): the code points decide.
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

void SortPatterns(QStringList& entries) {
    std::stable_sort(entries.begin(), entries.end(), PatternLess);
}

int PatternInsertRow(const QStringList& sorted, const QString& entry) {
    return static_cast<int>(std::upper_bound(sorted.begin(), sorted.end(), entry, PatternLess) -
                            sorted.begin());
}

int InsertPatternSorted(QListWidget& box, const QString& entry) {
    const int row = PatternInsertRow(ListEntries(box), entry);
    box.insertItem(row, entry);
    return row;
}

QStringList ListEntries(const QListWidget& box) {
    QStringList entries;
    entries.reserve(box.count());
    for (int i = 0; i < box.count(); ++i) entries.append(box.item(i)->text());
    return entries;
}

}  // namespace tidora
