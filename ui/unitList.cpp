/*
 * Edits the pattern list in a modal dialog whose list box holds the working copy. Each opening
 * fills it with a sorted copy of the main window's entries. Add and delete copy the rows into a
 * vector, let the rules in PatternListRules.h find the outcome and the row concerned, and repeat
 * that on the widget. Selecting an entry copies it into the field, except while filling_ is set
 * because the dialog is changing the list itself. An event filter adds the keyboard and mouse
 * handling of the field and the list.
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
#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/PatternOrder.h"
#include "ui/TidoraIcon.h"
#include "ui/core/FormTables.h"
#include "ui/core/PatternListRules.h"

namespace tidora {

// PlaceControls comes first, because the later steps use the members it binds. The texts and
// entries wait for frmListShow.
TfrmList::TfrmList(MainWindowLink& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main) {
    setObjectName(QStringLiteral("frmList"));
    setModal(true);
    setFont(FormFont(11));
    setFixedSize(ListForm().ClientWidth, ListForm().ClientHeight);
    setWindowIcon(TidoraIcon());

    // The group boxes are frames only; the controls lie over them on the
    // dialog itself.
    using Row = Binding<TfrmList, QGroupBox, QLineEdit, QPushButton, QListWidget>;
    PlaceControls(*this, *this, ListForm(),
                  {
                      Row{&TfrmList::grpEntry, "GroupBox1"},
                      Row{&TfrmList::grpEntries, "GroupBox2"},
                      Row{&TfrmList::edEntry, "Edit1"},
                      Row{&TfrmList::cmdAdd, "cmdAdd"},
                      Row{&TfrmList::cmdDel, "cmdDel"},
                      Row{&TfrmList::lstEntries, "ListBox1"},
                      Row{&TfrmList::cmdOk, "cmdOk"},
                      Row{&TfrmList::cmdCancel, "cmdCancel"},
                  });
    ApplyDesignStates(*this, ListForm());
    edEntry->installEventFilter(this);
    lstEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    SetItemHeight(*lstEntries, 13);
    lstEntries->installEventFilter(this);

    ApplyTabOrder(*this, ListForm());

    ScaleForm(*this);

    connect(cmdAdd, &QPushButton::clicked, this, Guard([this] { cmdAddClick(); }));
    connect(cmdDel, &QPushButton::clicked, this, Guard([this] { cmdDelClick(); }));
    connect(cmdOk, &QPushButton::clicked, this, Guard([this] { cmdOkClick(); }));
    connect(cmdCancel, &QPushButton::clicked, this, Guard([this] { cmdCancelClick(); }));
    // Clicking an unselected entry reaches ListBox1Click through both signals; the second call
    // merely sets the same text again.
    connect(lstEntries, &QListWidget::itemSelectionChanged, this, Guard([this] {
                if (!filling_) ListBox1Click();
            }));
    // A click on the entry that is already selected copies it again.
    connect(lstEntries, &QListWidget::itemClicked, this, Guard([this] { ListBox1Click(); }));
}

void TfrmList::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // No button is the default: Enter in Edit1 adds (see eventFilter) and
    // never closes the dialog. QDialog makes the first button the default
    // once it is shown; a focused button still takes Enter.
    if (visible) {
        // This cannot move to showEvent, which runs inside the base call above, before QDialog has
        // picked its default button.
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
    setWindowTitle(Text(ListCaption(main_.MainCaption().toStdString())));

    QStringList entries = main_.PatternEntries();
    // Only the local copy is sorted; the main window's own list keeps its order for now.
    SortPatterns(entries);
    filling_ = true;
    lstEntries->clear();
    lstEntries->addItems(entries);
    filling_ = false;

    // The text is set before the focus, so that the FocusIn handling in eventFilter finds it there
    // to select. With an empty list the field keeps what it held.
    if (!entries.isEmpty()) edEntry->setText(lstEntries->item(0)->text());
    edEntry->setFocus(Qt::OtherFocusReason);
}

// Called by the Add button and by Enter in the field. AddPatternEntry inserts into the vector and
// reports the row, and the widget gets the same insertion, so both stay in the same order. Except
// for an entry already present, the field ends up focused and selected, ready for the next one.
void TfrmList::cmdAddClick() {
    std::vector<std::string> entries = ListEntriesUtf8(*lstEntries);
    const AddResult added =
        AddPatternEntry(entries, edEntry->text().toStdString(), LocalePatternCollation());
    // Used only in the Present and Added cases.
    const int row = static_cast<int>(added.Row);
    switch (added.What) {
        case AddResult::Nothing:
            break;
        case AddResult::Blank:
            QMessageBox::information(this, main_.ApplicationTitle(), Text(kBlankEntryRefusal));
            break;
        case AddResult::Present:
            // Already there: shown, so the user sees why nothing was added.
            // The field keeps what was typed, and the focus stays.
            filling_ = true;
            // Selecting the row would otherwise copy its text over what was typed, by way of
            // ListBox1Click.
            lstEntries->setCurrentRow(row);
            lstEntries->scrollToItem(lstEntries->item(row));
            filling_ = false;
            return;
        case AddResult::Added:
            filling_ = true;
            lstEntries->insertItem(row, Text(entries[added.Row]));
            filling_ = false;
            break;
    }
    edEntry->setFocus(Qt::OtherFocusReason);
    edEntry->selectAll();
}

void TfrmList::ListBox1Click() {
    const QList<QListWidgetItem*> selected = lstEntries->selectedItems();
    if (!selected.isEmpty()) edEntry->setText(selected.first()->text());
}

// Called by the Delete button and by the Delete key in the list. Without a selection nothing
// happens. The row to select next counts rows after the removal, so the item is taken out before
// that row is used.
void TfrmList::cmdDelClick() {
    const QList<QListWidgetItem*> selected = lstEntries->selectedItems();
    if (selected.isEmpty()) return;
    const int row = lstEntries->row(selected.first());
    std::vector<std::string> entries = ListEntriesUtf8(*lstEntries);
    const std::optional<size_t> next = RemovePatternEntry(entries, static_cast<size_t>(row));

    // Taking an item out can move the selection by itself; the flag keeps that from writing to the
    // field.
    filling_ = true;
    delete lstEntries->takeItem(row);
    // The list is now empty. The field keeps its text, so the entry just deleted can be added
    // again.
    if (!next) {
        filling_ = false;
        return;
    }
    const int nextRow = static_cast<int>(*next);
    lstEntries->setCurrentRow(nextRow);
    filling_ = false;

    // Done by hand, because the selection above was made with filling_ set. The focus returns to
    // the list, so pressing Delete again removes the next entry.
    edEntry->setText(lstEntries->item(nextRow)->text());
    lstEntries->setFocus(Qt::OtherFocusReason);
}

void TfrmList::cmdOkClick() {
    const QStringList entries = ListEntries(*lstEntries);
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
    edEntry->selectAll();
}

// Sees the events of the field and the list before the widgets do. Returning true consumes a key,
// so Enter in the field does not go on to QDialog; everything else continues on its normal way.
bool TfrmList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const Qt::KeyboardModifiers modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        if (watched == edEntry && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cmdAddClick();
            return true;
        }
        // Compared without a mask: Delete with any modifier, the keypad flag included, is left to
        // the list box.
        if (watched == lstEntries && key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            cmdDelClick();
            return true;
        }
    }
    if (watched == edEntry) {
        switch (event->type()) {
            case QEvent::FocusIn:
                Edit1Enter();
                break;
            case QEvent::MouseButtonRelease:
                // Edit1Click: after the line edit has placed its cursor.
                QTimer::singleShot(0, edEntry, [this] { edEntry->selectAll(); });
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tidora
