#include "ui/DirectoryListBox.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "engine/TimeLimit.h"
#include "engine/run/DisplayText.h"
#include "ui/FormStyle.h"
#include "ui/TidoraApplication.h"

namespace tidora {

namespace {

constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// A name or path as the list and the label show it: a line break or a
// control character in a directory's name is written out, never obeyed.
QString Shown(const std::string& path) {
    return QString::fromStdString(EscapeForDisplay(path));
}

// The style's folder at size pixels. Some styles have it at 16 pixels only,
// and an icon is never drawn larger than its largest picture.
QIcon FolderIcon(const QStyle& style, QStyle::StandardPixmap which, QSize size) {
    QIcon icon = style.standardIcon(which);
    const QSize largest = icon.actualSize(size);
    if (!largest.isEmpty() && largest.width() < size.width())
        icon.addPixmap(
            icon.pixmap(largest).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

}  // namespace

namespace {

// Where the run of digits that starts at from ends.
qsizetype DigitsEnd(const QString& text, qsizetype from) {
    while (from < text.size() && text[from].isDigit()) ++from;
    return from;
}

// The runs of digits at i in a and at j in b by their value: a longer run
// without its leading zeros is the larger number. Moves i and j past them.
int CompareNumbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    const qsizetype ei = DigitsEnd(a, i);
    const qsizetype ej = DigitsEnd(b, j);
    qsizetype si = i;
    qsizetype sj = j;
    while (si + 1 < ei && a[si] == QLatin1Char('0')) ++si;
    while (sj + 1 < ej && b[sj] == QLatin1Char('0')) ++sj;
    i = ei;
    j = ej;
    if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
    return QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
    // Runs of digits compare by their value, everything else without regard
    // to case; names that differ in case only keep a fixed order.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const int numbers = CompareNumbers(a, i, b, j);
            if (numbers != 0) return numbers < 0;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

DirectoryListBox::DirectoryListBox(DriveServices& drives, QWidget* parent)
    : QListWidget(parent), drives_(drives) {
    SetItemHeight(*this, 16);
    // The folders as large as the rows, at any font.
    setIconSize(QSize(Scaled(16), Scaled(16)));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenRow(row(item)); });
    watcher_ = new QFileSystemWatcher(this);
    // Every file a run deletes in the directory is a change too: changes are
    // gathered for a moment, and the list is built again only when its
    // subdirectories are not the ones shown.
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(200);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!refresh_->isActive()) refresh_->start();
    });
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshAside(); });
    refreshPoll_ = new QTimer(this);
    refreshPoll_->setInterval(20);
    connect(refreshPoll_, &QTimer::timeout, this, [this] { TakeRefresh(); });
}

namespace {

QStringList SortedChildren(const std::string& directory) {
    // Read with a time limit: a directory on a server that stopped answering
    // shows no subdirectories rather than holding the caller.
    const QString dir = FromPath(directory);
    QStringList children =
        WithTimeLimit<QStringList>([dir]() -> std::optional<QStringList> {
            return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        }).value_or(QStringList());
    // In natural order, as file managers list them: proj2 before proj10.
    std::stable_sort(children.begin(), children.end(), NaturalLess);
    return children;
}

}  // namespace

void DirectoryListBox::RefreshAside() {
    // A listing still under way (or hung) is not joined by another; the
    // change is looked at again once it is in.
    if (refreshAnswer_) {
        changedMeanwhile_ = true;
        return;
    }
    changedMeanwhile_ = false;
    refreshedDirectory_ = directory_;
    refreshAnswer_ =
        StartOffThread<QStringList>([dir = directory_] { return SortedChildren(dir); });
    if (refreshAnswer_) refreshPoll_->start();
}

void DirectoryListBox::TakeRefresh() {
    if (!refreshAnswer_) {
        refreshPoll_->stop();
        return;
    }
    if (!refreshAnswer_->Ready()) return;
    // Not between the two clicks of a double click, nor under a held button:
    // the rows must not move under a click on its way.
    if (QApplication::mouseButtons() != Qt::NoButton ||
        (lastPress_.isValid() && lastPress_.elapsed() < QApplication::doubleClickInterval()))
        return;
    refreshPoll_->stop();
    QStringList children = std::move(*refreshAnswer_->Take());
    refreshAnswer_.reset();
    if (refreshedDirectory_ == directory_ && children != shownChildren_)
        ShowChildren(std::move(children));
    if (changedMeanwhile_) refresh_->start();
}

void DirectoryListBox::ShowChildren(QStringList children) {
    // What stays in its place on screen: the row under the pointer, or else
    // the top row.
    executeDelayedItemsLayout();
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    QListWidgetItem* anchor = viewport()->rect().contains(pointer) ? itemAt(pointer) : nullptr;
    if (anchor == nullptr) anchor = itemAt(QPoint(1, 1));
    const int anchorTop = anchor != nullptr ? visualItemRect(anchor).top() : 0;
    QListWidgetItem* highlighted = currentItem();

    // The rows of the subdirectories changed one by one, both lists in the
    // same order: the other rows stay the items they are.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    const int level = chainRows_;
    const QIcon closedIcon = FolderIcon(*style(), QStyle::SP_DirClosedIcon, iconSize());
    int row = chainRows_;
    qsizetype before = 0;
    qsizetype after = 0;
    while (before < shownChildren_.size() || after < children.size()) {
        const bool gone =
            after == children.size() || (before < shownChildren_.size() &&
                                         NaturalLess(shownChildren_[before], children[after]));
        const bool made = !gone && (before == shownChildren_.size() ||
                                    NaturalLess(children[after], shownChildren_[before]));
        if (gone) {
            QListWidgetItem* item = takeItem(row);
            if (item == anchor) anchor = nullptr;
            if (item == highlighted) highlighted = nullptr;
            delete item;
            ++before;
        } else if (made) {
            const std::string name = ToPath(children[after]);
            insertItem(row++, MakeItem(Shown(name), JoinPath(directory_, name), level, closedIcon));
            ++after;
        } else {
            ++row;
            ++before;
            ++after;
        }
    }
    shownChildren_ = std::move(children);
    // A highlighted directory that is gone leaves the highlight on the one shown.
    setCurrentItem(highlighted != nullptr ? highlighted : item(chainRows_ - 1));

    if (anchor != nullptr) {
        executeDelayedItemsLayout();
        const int moved = visualItemRect(anchor).top() - anchorTop;
        QScrollBar* bar = verticalScrollBar();
        const int step = verticalScrollMode() == ScrollPerPixel
                             ? 1
                             : std::max(1, visualItemRect(anchor).height());
        bar->setValue(bar->value() + moved / step);
    }
    setAutoScroll(scrolls);
}

QString DirectoryListBox::NameOfRow(int row) const {
    const QListWidgetItem* it = item(row);
    return it == nullptr ? QString() : it->data(kNameRole).toString();
}

void DirectoryListBox::keyboardSearch(const QString& search) {
    if (search.isEmpty() || count() == 0) return;
    const bool goingOn =
        lastTyped_.isValid() && lastTyped_.elapsed() < QApplication::keyboardInputInterval();
    lastTyped_.start();
    typed_ = goingOn ? typed_ + search : search;
    // A new search looks from the row after the current one, so that typing
    // the same letter again goes on to the next name with it; a longer one
    // from the current row, which may match still.
    const int current = std::max(currentRow(), 0);
    const int first = goingOn ? current : current + 1;
    for (int i = 0; i < count(); ++i) {
        const int row = (first + i) % count();
        if (NameOfRow(row).startsWith(typed_, Qt::CaseInsensitive)) {
            setCurrentRow(row);
            scrollToItem(item(row));
            return;
        }
    }
}

void DirectoryListBox::Watch() {
    const QStringList watched = watcher_->directories();
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    if (!directory_.empty()) watcher_->addPath(FromPath(directory_));
}

bool DirectoryListBox::SetDirectory(const std::string& path) {
    return Enter(Visit(drives_, path, directory_));
}

DirectoryVisit DirectoryListBox::Visit(DriveServices& drives, const std::string& path,
                                       const std::string& shown) {
    DirectoryVisit visit;
    if (path.empty() || !SetCurrentDirectoryTo(path)) return visit;
    visit.Entered = true;
    // The system's own spelling of the directory just entered, as a
    // directory list reads it back after changing into it.
    visit.Directory = CurrentDirectory();
    if (visit.Directory.empty()) visit.Directory = path;
    // Each selection, also of the same text, takes the identity anew: what
    // the user selects is the directory the path names at this moment. One
    // whose opening does not come back in time is held by its name alone,
    // which Start does not take for the same directory once it opens.
    const std::string entered = visit.Directory;
    visit.Held = WithTimeLimit<HeldDirectory>([entered]() -> std::optional<HeldDirectory> {
                     return HoldDirectory(entered);
                 }).value_or(HeldDirectory{entered});
    if (visit.Directory == shown) return visit;
    visit.Root = drives.DriveRootOf(visit.Directory);
    visit.Children = SortedChildren(visit.Directory);
    return visit;
}

void DirectoryListBox::mousePressEvent(QMouseEvent* event) {
    lastPress_.start();
    QListWidget::mousePressEvent(event);
}

void DirectoryListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // Coming back to the list is a moment to look again, also where the
    // system tells of no changes (a watch refused, a network drive).
    if (!directory_.empty() && !refresh_->isActive()) refresh_->start();
}

bool DirectoryListBox::Enter(DirectoryVisit visit) {
    if (!visit.Entered) return false;
    held_ = std::move(visit.Held);
    if (visit.Directory == directory_) return true;
    directory_ = std::move(visit.Directory);
    root_ = std::move(visit.Root);
    // A refresh of the directory shown before has nothing to say any more.
    refreshAnswer_.reset();
    refreshPoll_->stop();
    Rebuild(std::move(visit.Children));
    Watch();
    UpdateDirLabel();
    emit Change();
    return true;
}

bool DirectoryListBox::SetDrive(const std::string& root) {
    if (!directory_.empty() && root_ == root) return true;
    return SetDirectory(root);
}

void DirectoryListBox::SetDirLabel(QLabel* label) {
    dirLabel_ = label;
    UpdateDirLabel();
}

void DirectoryListBox::UpdateDirLabel() {
    if (!dirLabel_) return;
    const QString full = Shown(directory_);
    dirLabel_->setText(
        dirLabel_->fontMetrics().elidedText(full, Qt::ElideMiddle, dirLabel_->width()));
}

std::string DirectoryListBox::PathOfRow(int row) const {
    const QListWidgetItem* it = item(row);
    if (it == nullptr) return {};
    return it->data(kPathRole).toByteArray().toStdString();
}

namespace {

// A key that begins a path rather than a name to look for: no directory's
// name holds it.
bool BeginsAPath(const QString& typed) {
#ifdef _WIN32
    return typed == QLatin1String("\\") || typed == QLatin1String("/");
#else
    return typed == QLatin1String("/") || typed == QLatin1String("~");
#endif
}

}  // namespace

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenRow(currentRow());
        return;
    }
    if (event->key() == Qt::Key_L && event->modifiers() == Qt::ControlModifier) {
        OpenPathEditor(Shown(directory_), true);
        return;
    }
    if (BeginsAPath(event->text())) {
        OpenPathEditor(event->text(), false);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryListBox::OpenPathEditor(const QString& text, bool selected) {
    if (pathEditor_ == nullptr) {
        pathEditor_ = new QLineEdit(this);
        pathEditor_->setObjectName(QStringLiteral("PathEditor"));
        pathEditor_->setAccessibleName(QStringLiteral("Go to directory"));
        pathEditor_->installEventFilter(this);
        connect(pathEditor_, &QLineEdit::returnPressed, this, [this] { GoToTypedPath(); });
    }
    pathEditor_->setGeometry(0, 0, width(), pathEditor_->sizeHint().height());
    pathEditor_->setText(text);
    if (selected) {
        pathEditor_->selectAll();
    } else {
        pathEditor_->deselect();
        pathEditor_->end(false);
    }
    pathEditor_->show();
    pathEditor_->setFocus();
}

void DirectoryListBox::ClosePathEditor() {
    if (pathEditor_ == nullptr || !pathEditor_->isVisible()) return;
    pathEditor_->hide();
    setFocus();
}

bool DirectoryListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != pathEditor_) return QListWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        ClosePathEditor();
        return true;
    }
    // Going to another control gives the field up; a message or another
    // window in between does not.
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            pathEditor_->hide();
    }
    return QListWidget::eventFilter(watched, event);
}

void DirectoryListBox::GoToTypedPath() {
    QString typed = pathEditor_->text().trimmed();
    if (typed.isEmpty()) {
        ClosePathEditor();
        return;
    }
    // "~" is the home directory, as in a shell; any other path that is not
    // a full one goes on from the directory shown.
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    if (!QDir::isAbsolutePath(typed)) typed = FromPath(directory_) + QDir::separator() + typed;
    if (SetDirectory(ToPath(QDir::toNativeSeparators(typed)))) {
        ClosePathEditor();
        return;
    }
    QMessageBox::information(
        this, TidoraApplication::Title(),
        QStringLiteral("This directory cannot be opened:\n%1").arg(pathEditor_->text().trimmed()));
    pathEditor_->setFocus();
    pathEditor_->selectAll();
}

void DirectoryListBox::OpenRow(int row) {
    const std::string path = PathOfRow(row);
    if (!path.empty()) SetDirectory(path);
}

QListWidgetItem* DirectoryListBox::MakeItem(const QString& text, const std::string& path, int level,
                                            const QIcon& icon) {
    auto* entry = new QListWidgetItem(icon, QString(level * 2, ' ') + text);
    // Read without the indentation, with the level it stands for.
    entry->setData(Qt::AccessibleTextRole, text);
    entry->setData(Qt::AccessibleDescriptionRole, QStringLiteral("Level %1").arg(level + 1));
    entry->setData(kPathRole, QByteArray::fromStdString(path));
    entry->setData(kNameRole, text);
    return entry;
}

void DirectoryListBox::Rebuild(QStringList children) {
    clear();
    const QIcon openIcon = FolderIcon(*style(), QStyle::SP_DirOpenIcon, iconSize());
    const QIcon closedIcon = FolderIcon(*style(), QStyle::SP_DirClosedIcon, iconSize());
    auto add = [&](const QString& text, const std::string& path, int level, const QIcon& icon) {
        addItem(MakeItem(text, path, level, icon));
    };

    // The chain from the root of the directory's drive down to the directory.
    std::string root = root_;
    if (root.empty() || directory_.compare(0, root.size(), root) != 0)
        root = directory_.substr(0, 1);
    add(Shown(root), root, 0, openIcon);
    int level = 0;
    std::string path = root;
    size_t pos = root.size();
    while (pos < directory_.size()) {
        while (pos < directory_.size() && IsSeparator(directory_[pos])) ++pos;
        size_t end = pos;
        while (end < directory_.size() && !IsSeparator(directory_[end])) ++end;
        if (end == pos) break;
        const std::string name = directory_.substr(pos, end - pos);
        path = JoinPath(path, name);
        add(Shown(name), path, ++level, openIcon);
        pos = end;
    }
    const int currentRowIndex = count() - 1;
    chainRows_ = count();

    // Then the subdirectories of the current directory, hidden ones left out.
    shownChildren_ = std::move(children);
    for (const QString& child : shownChildren_) {
        const std::string name = ToPath(child);
        add(Shown(name), JoinPath(directory_, name), level + 1, closedIcon);
    }
    setCurrentRow(currentRowIndex);
}

}  // namespace tidora
