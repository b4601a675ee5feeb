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

const PatternCollation& LocalePatternCollation() {
    static const PatternCollation collation = [](const std::string& a, const std::string& b) {
        return Collator().compare(QString::fromStdString(a), QString::fromStdString(b));
    };
    return collation;
}

void SortPatterns(QStringList& entries) {
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (const QString& entry : entries) sorted.push_back(entry.toStdString());
    SortPatterns(sorted, LocalePatternCollation());
    entries.clear();
    for (const std::string& entry : sorted) entries.append(QString::fromStdString(entry));
}

QStringList ListEntries(const QListWidget& box) {
    QStringList entries;
    entries.reserve(box.count());
    for (int i = 0; i < box.count(); ++i) entries.append(box.item(i)->text());
    return entries;
}

std::vector<std::string> ListEntriesUtf8(const QListWidget& box) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(box.count()));
    for (int i = 0; i < box.count(); ++i) entries.push_back(box.item(i)->text().toStdString());
    return entries;
}

}  // namespace tidora
