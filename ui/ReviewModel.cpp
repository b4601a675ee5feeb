/*
 * Keeps shown_, a vector of match indexes, as the table's rows: a cell is found by going from the
 * row through shown_ to the match in the list, which is never copied. Rebuild derives shown_
 * afresh from the filter text and the sort column whenever one of them changes. Check marks are
 * stored by match index rather than by row, so filtering and sorting leave them alone. After
 * construction they change in SetChecked, which moves the two running totals along with them; its
 * callers then emit TotalsChanged.
 */
#include "ui/ReviewModel.h"

#include <QDateTime>
#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/FileSystem.h"
#include "ui/FormStyle.h"

namespace tidora {

namespace {

// Bytes outside A to Z stay as they are. In UTF-8 the bytes of a multi-byte character are all 0x80
// or above, so none is damaged, but accented capitals do not match their small forms.
void LowerAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

ReviewModel::ReviewModel(const ReviewList& list, std::function<QString(int64_t)> formatNumber,
                         QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      formatNumber_(std::move(formatNumber)),
      checked_(list.Matches.size(), 1) {
    // The totals start out in agreement with checked_, where every entry is 1; from here on
    // SetChecked adjusts them by differences and never counts again.
    checkedFiles_ = static_cast<int64_t>(list.Matches.size());
    for (const ReviewMatch& match : list.Matches) checkedBytes_ += match.Size;
    Rebuild();
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ReviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
    // The row is good for shown_ alone; checked_ and the list need the match index taken from it.
    const size_t matchIndex = shown_[static_cast<size_t>(index.row())];
    const ReviewMatch& match = list_.Matches[matchIndex];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case PathColumn:
                    return Text(DisplayPath(list_.PathOf(match)));
                case SizeColumn:
                    return formatNumber_(match.Size);
                case ModifiedColumn:
                    // A time of zero gives a blank cell, not a date in 1970.
                    if (match.ModifiedTime == 0) return QString();
                    // Nanoseconds to milliseconds: 1500000000 becomes 1500, one and a half seconds
                    // after the epoch. The text is in local time.
                    return QDateTime::fromMSecsSinceEpoch(match.ModifiedTime / 1000000)
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                default:
                    return {};
            }
        case Qt::CheckStateRole:
            // An empty answer makes the view draw no check box, so the other two columns have
            // none.
            if (index.column() != PathColumn) return {};
            return checked_[matchIndex] != 0 ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (index.column() == SizeColumn)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return {};
        default:
            return {};
    }
}

bool ReviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != PathColumn)
        return false;
    // Anything but Qt::Checked, a partial check included, counts as unchecked.
    SetChecked(shown_[static_cast<size_t>(index.row())],
               value.value<Qt::CheckState>() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit TotalsChanged();
    return true;
}

Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == PathColumn) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ReviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case PathColumn:
            return QStringLiteral("Path");
        case SizeColumn:
            return QStringLiteral("Size");
        case ModifiedColumn:
            return QStringLiteral("Modified");
        default:
            return {};
    }
}

void ReviewModel::sort(int column, Qt::SortOrder order) {
    // Column -1 is valid too: Rebuild then skips sorting and the rows return to the walk's order.
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    Rebuild();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReviewModel::SetFilter(const QString& text) {
    std::string filter = text.toStdString();
    LowerAscii(filter);
    // Compared after lower-casing, so going from "abc" to "ABC" causes no reset, which would cost
    // the view its selection and current row.
    if (filter == filter_) return;
    filter_ = std::move(filter);
    // The number of rows may change, hence a full reset here where sort gets by with a layout
    // change. The sort order stays in force.
    beginResetModel();
    Rebuild();
    endResetModel();
}

// Matches hidden by the filter keep their marks: with 10 checked and 3 of them shown, unchecking
// leaves 7 checked.
void ReviewModel::CheckShown(bool checked) {
    for (const uint32_t match : shown_) SetChecked(match, checked);
    if (!shown_.empty())
        emit dataChanged(index(0, PathColumn),
                         index(static_cast<int>(shown_.size()) - 1, PathColumn),
                         {Qt::CheckStateRole});
    emit TotalsChanged();
}

void ReviewModel::SetChecked(size_t match, bool checked) {
    // A mark that already has the wanted state must not touch the totals, or checking all rows
    // twice would count them twice.
    if ((checked_[match] != 0) == checked) return;
    checked_[match] = checked ? 1 : 0;
    // Unchecking a 500-byte match takes 1 from the files and 500 from the bytes.
    const int64_t sign = checked ? 1 : -1;
    checkedFiles_ += sign;
    checkedBytes_ += sign * list_.Matches[match].Size;
}

namespace {

using KeyedMatch = std::pair<int64_t, uint32_t>;  // sort key, match index

// The matches whose path holds filter (lower case), in the walk's order. A
// directory whose path holds the text shows all its files; for the others
// the whole path is looked at.
void FilterMatches(const ReviewList& list, const std::string& filter,
                   std::vector<uint32_t>& shown) {
    // Per directory: -1 not looked at yet, 0 does not hold the text, 1 does. Each directory's path
    // is thus searched once, however many files it has.
    std::vector<int8_t> dirHolds(list.Dirs.size(), -1);
    std::string path;
    for (size_t i = 0; i < list.Matches.size(); ++i) {
        const ReviewMatch& match = list.Matches[i];
        int8_t& holds = dirHolds[match.Dir];
        if (holds < 0) {
            path = list.Dirs[match.Dir].Path;
            LowerAscii(path);
            holds = path.find(filter) != std::string::npos ? 1 : 0;
        }
        bool found = holds == 1;
        if (!found) {
            // Searching the whole path also finds text that begins in the directory part and ends
            // in the name.
            path = list.PathOf(match);
            LowerAscii(path);
            found = path.find(filter) != std::string::npos;
        }
        if (found) shown.push_back(static_cast<uint32_t>(i));
    }
}

// Each directory's place in the order of their paths, ranked once.
std::vector<uint32_t> DirectoryRanks(const ReviewList& list) {
    // Paths "c", "a", "b" give byPath 1, 2, 0 and, turned round, rank 2, 0, 1: directory 0 comes
    // last. Comparing ranks then replaces comparing path strings for each match.
    std::vector<uint32_t> byPath(list.Dirs.size());
    for (size_t i = 0; i < byPath.size(); ++i) byPath[i] = static_cast<uint32_t>(i);
    std::sort(byPath.begin(), byPath.end(),
              [&list](uint32_t a, uint32_t b) { return list.Dirs[a].Path < list.Dirs[b].Path; });
    std::vector<uint32_t> rank(byPath.size());
    for (size_t i = 0; i < byPath.size(); ++i) rank[byPath[i]] = static_cast<uint32_t>(i);
    return rank;
}

int64_t SortKey(const ReviewMatch& match, int column, const std::vector<uint32_t>& dirRank) {
    switch (column) {
        case ReviewModel::PathColumn:
            // The directory's rank alone; SortWithinDirectories settles the names afterwards.
            // dirRank is filled for this column only and must not be read for the others.
            return dirRank[match.Dir];
        case ReviewModel::SizeColumn:
            return match.Size;
        case ReviewModel::ModifiedColumn:
            return match.ModifiedTime;
        default:
            return 0;
    }
}

// Sorted by directory already: within each directory, by name.
void SortWithinDirectories(const ReviewList& list, bool descending,
                           std::vector<KeyedMatch>& keyed) {
    const auto byName = [&list, descending](const KeyedMatch& a, const KeyedMatch& b) {
        const std::string_view x = list.NameOf(list.Matches[a.second]);
        const std::string_view y = list.NameOf(list.Matches[b.second]);
        // The direction is applied to the names here, because the key, equal within a directory,
        // says nothing about them.
        if (x != y) return descending ? y < x : x < y;
        return a.second < b.second;
    };
    // Each pass takes one run of equal keys, from begin up to but not including end, which is one
    // directory's files.
    for (size_t begin = 0; begin < keyed.size();) {
        size_t end = begin + 1;
        while (end < keyed.size() && keyed[end].first == keyed[begin].first) ++end;
        std::sort(keyed.begin() + static_cast<ptrdiff_t>(begin),
                  keyed.begin() + static_cast<ptrdiff_t>(end), byName);
        begin = end;
    }
}

// Sorted on keys taken out once, with the walk's order deciding ties in
// both directions: a million rows sort in a fraction of a second.
void SortMatches(const ReviewList& list, int column, bool descending,
                 std::vector<uint32_t>& shown) {
    std::vector<KeyedMatch> keyed(shown.size());
    const std::vector<uint32_t> dirRank =
        column == ReviewModel::PathColumn ? DirectoryRanks(list) : std::vector<uint32_t>();
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t key = SortKey(list.Matches[shown[i]], column, dirRank);
        // Descending order mirrors the key instead of the comparison: 5 and 9 become -6 and -10,
        // so 9 comes first. Equal keys stay equal, and the match index still decides them in
        // ascending order.
        keyed[i] = {descending ? -key - 1 : key, shown[i]};
    }
    // Pairs compare by key, then by match index. No two are equal, so an unstable sort still gives
    // one fixed result.
    std::sort(keyed.begin(), keyed.end());
    if (column == ReviewModel::PathColumn) SortWithinDirectories(list, descending, keyed);
    for (size_t i = 0; i < keyed.size(); ++i) shown[i] = keyed[i].second;
}

}  // namespace

// Emits nothing itself: once a view is attached, the caller must wrap it in the reset or layout
// signals, as SetFilter and sort do.
void ReviewModel::Rebuild() {
    shown_.clear();
    if (filter_.empty()) {
        shown_.resize(list_.Matches.size());
        for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = static_cast<uint32_t>(i);
    } else {
        FilterMatches(list_, filter_, shown_);
    }
    if (sortColumn_ >= 0)
        SortMatches(list_, sortColumn_, sortOrder_ == Qt::DescendingOrder, shown_);
}

}  // namespace tidora
