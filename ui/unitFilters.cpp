/*
 * Edits the run's file filters through two Qt dialogs. The main one places its controls from a
 * form table, fills the fields from the caller's filters each time it opens, and on Ok passes them
 * through ReadFilterFields, saves the result and only then assigns it to the caller's object. The
 * protected list box is itself the working list: adding and removing copy its rows into a vector,
 * let the rules in FiltersRules.h decide, and repeat the outcome on the widget. The second dialog
 * asks for one entry and returns it through Entry() once accepted.
 */
#include "ui/unitFilters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

#include "engine/Places.h"
#include "settings/Settings.h"
#include "ui/Accessibility.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/TidoraIcon.h"
#include "ui/core/FiltersRules.h"
#include "ui/core/FormTables.h"

namespace tidora {

namespace {

const Form& Table() {
    return FiltersForm();
}

// A control of the table, with its name, caption and place.
template <class W>
W* FromTable(W* control, const char* name) {
    return PlaceFromTable(control, Table(), name);
}

// The items keep the table's order, because the index of the chosen one is what FormShow sets and
// cmdOkClick reads as the unit. The name must be in the table: the result of Find is dereferenced
// unchecked.
QComboBox* UnitBox(QWidget* parent, const char* name) {
    auto* box = FromTable(new NamedComboBox(parent), name);
    for (const char* item : Table().Find(name)->Items) box->addItem(QString::fromLatin1(item));
    return box;
}

QLabel* Label(QWidget* parent, const char* name) {
    auto* label = FromTable(new QLabel(parent), name);
    label->setWordWrap(Table().Find(name)->WordWrap);
    return label;
}

// UTF-8, exactly as typed; trimming and number parsing are left to ReadFilterFields.
std::string FieldText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// A combo box without a selection reports -1, which would become a huge size_t. The lower bound
// turns it into 0, the first unit, while an index of 2 stays 2.
size_t UnitIndex(const QComboBox* units) {
    return static_cast<size_t>(std::max(units->currentIndex(), 0));
}

}  // namespace

// Keeps references to the main window and the filters, so both must outlive the dialog. The
// controls have to exist before NameFields, ConnectButtons and ScaleForm work on them. No field
// gets its value here; that waits for FormShow.
TfrmFilters::TfrmFilters(MainWindowLink& main, FileFilters& filters, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main),
      filters_(filters) {
    setObjectName(QStringLiteral("frmFilters"));
    setModal(true);
    setFont(FormFont(11));
    setFixedSize(Table().ClientWidth, Table().ClientHeight);
    setWindowIcon(TidoraIcon());

    CreateAgeGroup();
    CreateSizeGroup();
    CreateProtectedGroup();
    CreateButtons();
    NameFields();
    ConnectButtons();
    // At the desktop's font, as the other windows are.
    ScaleForm(*this);
}

// The controls are children of their group box, which owns them and to which their positions are
// relative. Labels that nothing refers to later are not kept in a member.
void TfrmFilters::CreateAgeGroup() {
    GroupAge = FromTable(new QGroupBox(this), "GroupAge");
    Label(GroupAge, "lbDaysBefore");
    edDays = FromTable(new QLineEdit(GroupAge), "edDays");
    Label(GroupAge, "lbDaysAfter");
    chkNotAccessed = FromTable(new QCheckBox(GroupAge), "chkNotAccessed");
    lbAccessHelp = Label(GroupAge, "lbAccessHelp");
}

void TfrmFilters::CreateSizeGroup() {
    GroupSize = FromTable(new QGroupBox(this), "GroupSize");
    Label(GroupSize, "lbMinSize");
    edMinSize = FromTable(new QLineEdit(GroupSize), "edMinSize");
    cbMinUnit = UnitBox(GroupSize, "cbMinUnit");
    Label(GroupSize, "lbMaxSize");
    edMaxSize = FromTable(new QLineEdit(GroupSize), "edMaxSize");
    cbMaxUnit = UnitBox(GroupSize, "cbMaxUnit");
    Label(GroupSize, "lbSizeHelp");
}

void TfrmFilters::CreateProtectedGroup() {
    GroupProtected = FromTable(new QGroupBox(this), "GroupProtected");
    lbProtected = FromTable(new QListWidget(GroupProtected), "lbProtected");
    cmdAddDir = FromTable(new QPushButton(GroupProtected), "cmdAddDir");
    cmdRemoveDir = FromTable(new QPushButton(GroupProtected), "cmdRemoveDir");
    cmdAddVersionControl = FromTable(new QPushButton(GroupProtected), "cmdAddVersionControl");
    cmdAddTrash = FromTable(new QPushButton(GroupProtected), "cmdAddTrash");
}

void TfrmFilters::CreateButtons() {
    cmdOk = FromTable(new QPushButton(this), "cmdOk");
    cmdCancel = FromTable(new QPushButton(this), "cmdCancel");
}

void TfrmFilters::NameFields() {
    // The fields have no label a screen reader would tie to them: the
    // table names them by what they hold. Ok is the default button.
    ApplyDesignStates(*this, Table());
}

void TfrmFilters::ConnectButtons() {
    connect(cmdAddDir, &QPushButton::clicked, this, &TfrmFilters::cmdAddDirClick);
    connect(cmdRemoveDir, &QPushButton::clicked, this, &TfrmFilters::cmdRemoveDirClick);
    connect(cmdAddVersionControl, &QPushButton::clicked, this,
            &TfrmFilters::cmdAddVersionControlClick);
    connect(cmdAddTrash, &QPushButton::clicked, this, &TfrmFilters::cmdAddTrashClick);
    connect(cmdOk, &QPushButton::clicked, this, &TfrmFilters::cmdOkClick);
    // Cancel goes straight to reject, so neither filters_ nor the settings file is touched.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized dialog is restored.
    // Running FormShow then would overwrite what the user has typed with the stored filters.
    if (event->spontaneous()) return;
    CenterOnScreen(*this);
    FormShow();
}

// Loads the fields from filters_ afresh, so input left over from a cancelled opening of the same
// dialog does not come back.
void TfrmFilters::FormShow() {
    setWindowTitle(Text(FiltersCaption(main_.MainCaption().toStdString())));
    const FilterFields fields = FieldsOf(filters_);
    edDays->setText(Text(fields.Days));
    chkNotAccessed->setChecked(fields.NotAccessed);
    edMinSize->setText(Text(fields.MinSize));
    cbMinUnit->setCurrentIndex(static_cast<int>(fields.MinUnit));
    edMaxSize->setText(Text(fields.MaxSize));
    cbMaxUnit->setCurrentIndex(static_cast<int>(fields.MaxUnit));
    // The list is emptied first, or a second opening would append the same entries again.
    lbProtected->clear();
    for (const std::string& entry : fields.Protected) lbProtected->addItem(Text(entry));
    edDays->setFocus();
    edDays->selectAll();
}

// Entry i of the result is row i of the list box; cmdRemoveDirClick relies on this when it passes
// a row number as an index.
std::vector<std::string> TfrmFilters::ProtectedEntries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < lbProtected->count(); ++i)
        entries.push_back(lbProtected->item(i)->text().toStdString());
    return entries;
}

// The vector is a throwaway copy that lets AddProtectedEntry judge the new entry against the
// present rows. Only when it answers true does the list box get a new last row; otherwise nothing
// changes and no message appears.
void TfrmFilters::AddProtected(const std::string& entry) {
    std::vector<std::string> entries = ProtectedEntries();
    if (AddProtectedEntry(entries, entry)) lbProtected->addItem(Text(entry));
}

// Takes only its captions from the form table; the places come from layouts, so the dialog follows
// the font. Ok starts disabled because the field starts empty, and textChanged switches it from
// then on.
ProtectedEntryDialog::ProtectedEntryDialog(const QString& title, QWidget* parent)
    : QDialog(parent), title_(title) {
    setObjectName(QStringLiteral("ProtectedEntryDialog"));
    const Form& form = ProtectedEntryForm();
    const auto caption = [&form](const char* name) {
        return QString::fromUtf8(form.Find(name)->Caption);
    };
    setWindowTitle(QString::fromUtf8(kProtectedEntryCaption));
    setModal(true);
    auto* prompt = new QLabel(caption("lbEntry"), this);
    edEntry = new QLineEdit(this);
    edEntry->setObjectName(QStringLiteral("edEntry"));
    // The buddy gives the field the label's shortcut key, if it has one, and its name for screen
    // readers.
    prompt->setBuddy(edEntry);
    cmdBrowse = new QPushButton(caption("cmdBrowse"), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    // Browse and Cancel give up auto-default, so that having the focus does not make them the
    // default button and Enter in the field goes to Ok.
    cmdBrowse->setAutoDefault(false);
    auto* hint = new QLabel(caption("lbHint"), this);
    hint->setWordWrap(true);
    edEntry->setAccessibleDescription(hint->text());
    cmdOk = new QPushButton(caption("cmdOk"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdOk->setEnabled(false);
    cmdCancel = new QPushButton(caption("cmdCancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(edEntry, 1);
    entryRow->addWidget(cmdBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(entryRow);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    // Wide enough for a path of some length, at any font.
    edEntry->setMinimumWidth(edEntry->fontMetrics().averageCharWidth() * 48);

    // Also runs when cmdBrowseClick sets the text, so a chosen directory enables Ok without
    // further typing.
    connect(edEntry, &QLineEdit::textChanged, this, [this](const QString& text) {
        cmdOk->setEnabled(ProtectedEntryTyped(text.toStdString()));
    });
    connect(cmdBrowse, &QPushButton::clicked, this, &ProtectedEntryDialog::cmdBrowseClick);
    connect(cmdOk, &QPushButton::clicked, this, &ProtectedEntryDialog::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ProtectedEntryDialog::cmdBrowseClick() {
    // Qt's own dialog, the same everywhere, with links shown as what they
    // are: the place is resolved when a run starts.
    const QFileInfo typed(edEntry->text().trimmed());
    // The chooser starts in the typed directory if that is an absolute path to an existing one. A
    // bare name such as ".git" is relative, so it starts in the home directory instead.
    const QString start = typed.isAbsolute() && typed.isDir() ? typed.filePath() : QDir::homePath();
    QFileDialog chooser(this, QString::fromUtf8(kProtectedEntryCaption), start);
    chooser.setObjectName(QStringLiteral("ProtectedDirectoryChooser"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                       QFileDialog::DontResolveSymlinks);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    // cleanPath removes doubled separators and resolves "." and "..", so "/data/a/../b" becomes
    // "/data/b". Setting the text enables Ok through textChanged, which must come before the focus
    // moves there, since a disabled button does not take it.
    edEntry->setText(QDir::toNativeSeparators(QDir::cleanPath(chooser.selectedFiles().first())));
    cmdOk->setFocus();
}

// A refusal is shown and the field selected for retyping. The dialog closes only when the check
// gives a non-empty entry without a refusal, and entry_ is set just before that, so it stays empty
// after Cancel.
void ProtectedEntryDialog::cmdOkClick() {
    const ProtectedEntryCheck check =
        CheckProtectedEntry(edEntry->text().toStdString(), QDir::homePath().toStdString());
    if (!check.Refusal.empty()) {
        QMessageBox::information(this, title_, Text(check.Refusal));
        edEntry->setFocus();
        edEntry->selectAll();
        return;
    }
    // Neither a refusal nor an entry: the dialog stays open without a message.
    if (check.Entry.empty()) return;
    entry_ = QDir::toNativeSeparators(Text(check.Entry));
    accept();
}

void TfrmFilters::cmdAddDirClick() {
    ProtectedEntryDialog entry(main_.ApplicationTitle(), this);
    // The entry goes through AddProtected like those of the other add buttons, so the same rule
    // decides whether it joins the list.
    if (entry.exec() == QDialog::Accepted) AddProtected(entry.Entry().toStdString());
}

// Without a current row nothing happens. The rule works on a copy of the rows and answers which
// row to select next, if there is one; that number counts rows after the removal, so it is applied
// only once the item is gone.
void TfrmFilters::cmdRemoveDirClick() {
    const int row = lbProtected->currentRow();
    if (row < 0) return;
    std::vector<std::string> entries = ProtectedEntries();
    const std::optional<size_t> next = RemoveProtectedEntry(entries, static_cast<size_t>(row));
    // takeItem hands the item's ownership to the caller, hence the delete.
    delete lbProtected->takeItem(row);
    if (next) lbProtected->setCurrentRow(static_cast<int>(*next));
}

void TfrmFilters::cmdAddVersionControlClick() {
    // AddProtected reads the list box anew for each name, so names added earlier in this loop
    // count when the next one is judged.
    for (const std::string& name : VersionControlNames()) AddProtected(name);
}

void TfrmFilters::cmdAddTrashClick() {
    for (const QString& entry : UserTrash()) AddProtected(entry.toStdString());
}

QStringList TfrmFilters::UserTrash() {
    QStringList entries;
    for (const std::string& entry : TrashDirectories()) entries << Text(entry);
    return entries;
}

// The message box is modal, so the focus moves only after it is dismissed. With the whole text
// selected, the next key typed replaces the refused value.
bool TfrmFilters::Refuse(QLineEdit* field, const QString& text) {
    QMessageBox::information(this, main_.ApplicationTitle(), text);
    field->setFocus();
    field->selectAll();
    return false;
}

// Reads, checks, saves and hands over, in that order. A refused field or a failed save returns
// early with filters_ unchanged and the dialog still open.
void TfrmFilters::cmdOkClick() {
    FilterFields fields;
    fields.Days = FieldText(edDays);
    fields.NotAccessed = chkNotAccessed->isChecked();
    fields.MinSize = FieldText(edMinSize);
    fields.MinUnit = UnitIndex(cbMinUnit);
    fields.MaxSize = FieldText(edMaxSize);
    fields.MaxUnit = UnitIndex(cbMaxUnit);
    fields.Protected = ProtectedEntries();
    const FiltersReading reading = ReadFilterFields(fields);
    if (!reading.Filters) {
        // reading.Field is the object name of the field at fault. It must belong to a line edit of
        // this dialog, because Refuse uses the pointer that findChild returns without testing it.
        Refuse(findChild<QLineEdit*>(QString::fromLatin1(reading.Field)), Text(reading.Refusal));
        return;
    }
    try {
        main_.Settings().SaveFilters(*reading.Filters);
    } catch (const std::exception& error) {
        // The dialog stays open, so the user sees that nothing was saved.
        QMessageBox::critical(this, main_.ApplicationTitle(), QString::fromStdString(error.what()));
        return;
    }
    // Assigned after the save has succeeded, so the filters in memory do not run ahead of the
    // settings file.
    filters_ = *reading.Filters;
    accept();
}

}  // namespace tidora
