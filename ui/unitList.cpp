/*
 * Edits the pattern list in a list box with one input field. Each new showing fills the list box
 * from the main window; Add and Remove change only the list box, and Ok passes its entries to the
 * main window and the settings file. Selecting an entry copies it into Edit1, and filling_
 * suspends that while code changes the list. Enter in Edit1 and Delete in the list arrive through
 * eventFilter and run the same handlers as the buttons.
 */
#include "ui/unitList.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <exception>
#include <string>
#include <vector>

#include "engine/Matcher.h"
#include "settings/Settings.h"
#include "ui/Accessibility.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/PatternOrder.h"
#include "ui/TidoraIcon.h"

namespace tidora {

QString PrepareEntry(const QString& typed) {
    QString entry = typed;
    for (QChar& c : entry) {
        // A range test instead of toUpper, which would also change letters outside ASCII and can
        // lengthen the text, as "ß" becomes "SS". Here "*.bäk" becomes "*.BäK".
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    }
    if (entry.size() > TfrmList::kMaxEntryLength) {
        qsizetype length = TfrmList::kMaxEntryLength;
        // With a limit of 200 the last unit kept is at index 199. If it is the first half of a
        // surrogate pair, its second half would be cut off, so the entry ends at 199 units
        // instead.
        if (entry.at(length - 1).isHighSurrogate()) --length;
        entry.truncate(length);
    }
    return entry;
}

TfrmList::TfrmList(MainWindowLink& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main) {
    setObjectName(QStringLiteral("frmList"));
    setModal(true);
    setFont(FormFont(11));
    setFixedSize(360, 220);
    setWindowIcon(TidoraIcon());

    // The group boxes are frames only; the controls lie over them on the
    // dialog itself.
    using Row = Placement<TfrmList, QGroupBox, QLineEdit, QPushButton, QListWidget>;
    PlaceControls(
        *this, *this,
        {
            Row{&TfrmList::GroupBox1, "GroupBox1", "Filename to delete:", nullptr, 8, 16, 121, 49},
            Row{&TfrmList::GroupBox2, "GroupBox2", "Actual Filelist:", nullptr, 208, 16, 145, 161},
            Row{&TfrmList::Edit1, "Edit1", nullptr, nullptr, 16, 32, 105, 21},
            Row{&TfrmList::cmdAdd, "cmdAdd", "&Add", nullptr, 136, 24, 65, 25},
            Row{&TfrmList::cmdDel, "cmdDel", "&Remove", nullptr, 136, 72, 65, 25},
            Row{&TfrmList::ListBox1, "ListBox1", nullptr, nullptr, 216, 32, 129, 137},
            Row{&TfrmList::cmdOk, "cmdOk", "&Ok", nullptr, 32, 184, 73, 25},
            Row{&TfrmList::cmdCancel, "cmdCancel", "&Cancel", nullptr, 128, 184, 73, 25},
        });
    // eventFilter sees the keys and focus changes of Edit1, and below those of ListBox1, only
    // because the dialog is installed as their filter.
    Edit1->installEventFilter(this);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    SetItemHeight(*ListBox1, 13);
    ListBox1->installEventFilter(this);

    // Screen readers name the field and the list after their group boxes.
    Edit1->setAccessibleName(NameFromCaption(GroupBox1->title()));
    ListBox1->setAccessibleName(NameFromCaption(GroupBox2->title()));

    setTabOrder(Edit1, cmdAdd);
    setTabOrder(cmdAdd, cmdDel);
    setTabOrder(cmdDel, ListBox1);
    setTabOrder(ListBox1, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    ScaleForm(*this);

    connect(cmdAdd, &QPushButton::clicked, this, Guard([this] { cmdAddClick(); }));
    connect(cmdDel, &QPushButton::clicked, this, Guard([this] { cmdDelClick(); }));
    connect(cmdOk, &QPushButton::clicked, this, Guard([this] { cmdOkClick(); }));
    connect(cmdCancel, &QPushButton::clicked, this, Guard([this] { cmdCancelClick(); }));
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, Guard([this] {
                if (!filling_) ListBox1Click();
            }));
    // A click on the entry that is already selected copies it again.
    connect(ListBox1, &QListWidget::itemClicked, this, Guard([this] { ListBox1Click(); }));
}

void TfrmList::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // No button is the default: Enter in Edit1 adds (see eventFilter) and
    // never closes the dialog. QDialog makes the first button the default
    // once it is shown; a focused button still takes Enter.
    if (visible) {
        for (QPushButton* button : {cmdAdd, cmdDel, cmdOk, cmdCancel}) button->setDefault(false);
    }
}

void TfrmList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimized dialog is no new opening.
    if (event->spontaneous()) return;
    CenterOnScreen(*this);
    frmListShow();
}

void TfrmList::frmListShow() {
    setWindowTitle(main_.MainCaption() + QStringLiteral("  -  filelist"));

    // Read from the main window at each opening, so edits dropped by Cancel do not come back.
    QStringList entries = main_.PatternEntries();
    SortPatterns(entries);
    filling_ = true;
    ListBox1->clear();
    ListBox1->addItems(entries);
    filling_ = false;

    // An empty list leaves Edit1 with the text it had. The focus change below reaches eventFilter,
    // which selects the text so that typing replaces it.
    if (!entries.isEmpty()) Edit1->setText(ListBox1->item(0)->text());
    Edit1->setFocus(Qt::OtherFocusReason);
}

// Adds the prepared text of Edit1 in sorted position. Empty text adds nothing and only moves the
// focus back to the field.
void TfrmList::cmdAddClick() {
    if (!Edit1->text().isEmpty()) {
        // The main window skips blank entries when it reads the file list, so one added here would
        // be gone after the next reload.
        if (IsBlankEntry(Edit1->text().toStdString())) {
            QMessageBox::information(this, main_.ApplicationTitle(),
                                     QStringLiteral("A filename of only spaces can't be added."));
            Edit1->setFocus(Qt::OtherFocusReason);
            Edit1->selectAll();
            return;
        }
        // The search uses the prepared text: typing "*.tmp" finds an existing "*.TMP". It is
        // case-sensitive because letters outside ASCII keep their case and so make different
        // entries.
        const QString entry = PrepareEntry(Edit1->text());
        const QList<QListWidgetItem*> found =
            ListBox1->findItems(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty()) {
            // Already there: shown, so the user sees why nothing was added.
            // The field keeps what was typed, and the focus stays.
            filling_ = true;
            ListBox1->setCurrentItem(found.first());
            ListBox1->scrollToItem(found.first());
            filling_ = false;
            return;
        }
        filling_ = true;
        InsertPatternSorted(*ListBox1, entry);
        filling_ = false;
    }
    // Ready for the next name: typing replaces the one just added.
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
}

void TfrmList::ListBox1Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // The selection can be empty, for instance when a click with Ctrl has cleared it; Edit1 then
    // keeps its text.
    if (!selected.isEmpty()) Edit1->setText(selected.first()->text());
}

void TfrmList::cmdDelClick() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) return;
    // The row is noted before the item is deleted, since it decides which entry is selected next.
    int row = ListBox1->row(selected.first());

    filling_ = true;
    // takeItem hands the item over to the caller, so it is deleted here. filling_ is set because
    // removing the selected item changes the selection.
    delete ListBox1->takeItem(row);
    // Nothing is left to select; each way out of this method must reset filling_, or later
    // selections would no longer reach Edit1.
    if (ListBox1->count() == 0) {
        filling_ = false;
        return;
    }
    // After removing row 1 the following entry has moved up to row 1 and is selected. After
    // removing row 4 of five entries only rows 0 to 3 remain, so row 3 is taken.
    if (row >= ListBox1->count()) row = ListBox1->count() - 1;
    ListBox1->setCurrentRow(row);
    filling_ = false;

    // The selection handler was held back by filling_, so the entry is copied here.
    Edit1->setText(ListBox1->item(row)->text());
    // With the focus in the list, Delete can be pressed again for the next entry.
    ListBox1->setFocus(Qt::OtherFocusReason);
}

void TfrmList::cmdOkClick() {
    // Only what is in the list box counts: text typed into Edit1 but not added is not saved.
    const QStringList entries = ListEntries(*ListBox1);
    main_.ReplacePatternEntries(entries);

    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const QString& entry : entries) lines.push_back(entry.toStdString());
    try {
        main_.Settings().SaveFileList(lines);
    } catch (const std::exception& error) {
        // The list stays open, so the user sees that it was not saved.
        QMessageBox::critical(this, main_.ApplicationTitle(), QString::fromStdString(error.what()));
        return;
    }
    accept();
}

void TfrmList::cmdCancelClick() {
    reject();
}

void TfrmList::Edit1Enter() {
    Edit1->selectAll();
}

bool TfrmList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const Qt::KeyboardModifiers modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        // Key_Return is the main key and Key_Enter the one on the keypad, which brings
        // KeypadModifier along; that flag is masked out so both add. With Ctrl, Shift or Alt held
        // the key is passed on.
        if (watched == Edit1 && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cmdAddClick();
            // True ends the event here, so the dialog does not handle the same Enter as well.
            return true;
        }
        // Tied to the list box, so Delete in Edit1 still erases characters.
        if (watched == ListBox1 && key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            cmdDelClick();
            return true;
        }
    }
    // Unlike the keys above, these events are not consumed: the line edit still handles them
    // itself. A mouse click places the cursor after FocusIn and so undoes the first selection,
    // which is why the release selects again.
    if (watched == Edit1) {
        switch (event->type()) {
            case QEvent::FocusIn:
                Edit1Enter();
                break;
            case QEvent::MouseButtonRelease:
                // Edit1Click: after the line edit has placed its cursor.
                QTimer::singleShot(0, Edit1, [this] { Edit1->selectAll(); });
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tidora
