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
#include <QRegularExpression>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/Places.h"
#include "settings/Settings.h"
#include "ui/Accessibility.h"
#include "ui/FormStyle.h"
#include "ui/MainWindowLink.h"
#include "ui/TidoraIcon.h"

namespace tidora {

namespace {

constexpr SizeUnit kUnits[] = {SizeUnit::Bytes, SizeUnit::KB, SizeUnit::MB, SizeUnit::GB};

QComboBox* UnitBox(QWidget* parent, const char* name, int left, int top) {
    auto* box = Place(new NamedComboBox(parent), name, left, top, 65, 21);
    for (SizeUnit unit : kUnits) box->addItem(QString::fromLatin1(SizeUnitText(unit)));
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, int left, int top,
              int width) {
    return Place(new QLabel(text, parent), name, left, top, width, 21);
}

void ShowSize(const SizeLimit& limit, QLineEdit* edit, QComboBox* units) {
    edit->setText(limit.IsSet() ? QString::number(limit.Count) : QString());
    units->setCurrentIndex(static_cast<int>(limit.Unit));
}

// A whole number of 0 or more that an INI value can hold; nullopt for anything else.
std::optional<int64_t> WholeNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\s*\\d+\\s*$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

TfrmFilters::TfrmFilters(MainWindowLink& main, FileFilters& filters, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main),
      filters_(filters) {
    setObjectName(QStringLiteral("frmFilters"));
    setModal(true);
    setFont(FormFont(11));
    setFixedSize(440, 396);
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

void TfrmFilters::CreateAgeGroup() {
    GroupAge = Place(new QGroupBox(QStringLiteral("Age:"), this), "GroupAge", 8, 8, 424, 121);
    Label(GroupAge, "lbDaysBefore", QStringLiteral("Only files not modified for at least"), 8, 20,
          190);
    edDays = Place(new QLineEdit(GroupAge), "edDays", 200, 20, 57, 21);
    Label(GroupAge, "lbDaysAfter", QStringLiteral("days  (0 = any age)"), 264, 20, 150);
    chkNotAccessed =
        Place(new QCheckBox(QStringLiteral("and not &accessed for as long either"), GroupAge),
              "chkNotAccessed", 8, 46, 400, 17);
    lbAccessHelp = Place(
        new QLabel(
            QStringLiteral(
                "Many systems do not keep the access time up to date. Linux mounts its "
                "disks with \"relatime\" by default: a read is then noted at most once a day, "
                "so the time can be up to a day behind. With \"noatime\" reads are never noted, "
                "and a file looks unread since it was last written."),
            GroupAge),
        "lbAccessHelp", 24, 64, 392, 54);
    lbAccessHelp->setWordWrap(true);
}

void TfrmFilters::CreateSizeGroup() {
    GroupSize = Place(new QGroupBox(QStringLiteral("Size:"), this), "GroupSize", 8, 136, 424, 77);
    Label(GroupSize, "lbMinSize", QStringLiteral("Only files of at least"), 8, 20, 130);
    edMinSize = Place(new QLineEdit(GroupSize), "edMinSize", 140, 20, 73, 21);
    cbMinUnit = UnitBox(GroupSize, "cbMinUnit", 220, 20);
    Label(GroupSize, "lbMaxSize", QStringLiteral("and at most"), 8, 46, 130);
    edMaxSize = Place(new QLineEdit(GroupSize), "edMaxSize", 140, 46, 73, 21);
    cbMaxUnit = UnitBox(GroupSize, "cbMaxUnit", 220, 46);
    Label(GroupSize, "lbSizeHelp", QStringLiteral("(empty = no limit;\n1 KB = 1,024 Bytes)"), 296,
          20, 120)
        ->setGeometry(296, 20, 120, 47);
}

void TfrmFilters::CreateProtectedGroup() {
    GroupProtected =
        Place(new QGroupBox(QStringLiteral("Protected directories (never entered):"), this),
              "GroupProtected", 8, 220, 424, 137);
    lbProtected = Place(new QListWidget(GroupProtected), "lbProtected", 8, 20, 264, 110);
    cmdAddDir = Place(new QPushButton(QStringLiteral("A&dd..."), GroupProtected), "cmdAddDir", 280,
                      20, 136, 25);
    cmdRemoveDir = Place(new QPushButton(QStringLiteral("&Remove"), GroupProtected), "cmdRemoveDir",
                         280, 47, 136, 25);
    cmdAddVersionControl =
        Place(new QPushButton(QStringLiteral("Add .&git, .hg, .svn"), GroupProtected),
              "cmdAddVersionControl", 280, 78, 136, 25);
    cmdAddTrash = Place(new QPushButton(QStringLiteral("Add the &Trash"), GroupProtected),
                        "cmdAddTrash", 280, 105, 136, 25);
}

void TfrmFilters::CreateButtons() {
    cmdOk = Place(new QPushButton(QStringLiteral("&Ok"), this), "cmdOk", 272, 364, 73, 25);
    cmdCancel =
        Place(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel", 359, 364, 73, 25);
    cmdOk->setDefault(true);
}

void TfrmFilters::NameFields() {
    // The fields have no label a screen reader would tie to them: they are
    // named by what they hold.
    edDays->setAccessibleName(QStringLiteral("Not modified for at least, days"));
    edMinSize->setAccessibleName(QStringLiteral("At least, size"));
    cbMinUnit->setAccessibleName(QStringLiteral("At least, unit"));
    edMaxSize->setAccessibleName(QStringLiteral("At most, size"));
    cbMaxUnit->setAccessibleName(QStringLiteral("At most, unit"));
    lbProtected->setAccessibleName(QStringLiteral("Protected directories"));
}

void TfrmFilters::ConnectButtons() {
    connect(cmdAddDir, &QPushButton::clicked, this, &TfrmFilters::cmdAddDirClick);
    connect(cmdRemoveDir, &QPushButton::clicked, this, &TfrmFilters::cmdRemoveDirClick);
    connect(cmdAddVersionControl, &QPushButton::clicked, this,
            &TfrmFilters::cmdAddVersionControlClick);
    connect(cmdAddTrash, &QPushButton::clicked, this, &TfrmFilters::cmdAddTrashClick);
    connect(cmdOk, &QPushButton::clicked, this, &TfrmFilters::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFilters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    CenterOnScreen(*this);
    FormShow();
}

void TfrmFilters::FormShow() {
    setWindowTitle(main_.MainCaption() + QStringLiteral("  -  filters"));
    edDays->setText(QString::number(filters_.OlderThanDays));
    chkNotAccessed->setChecked(filters_.NotAccessed);
    ShowSize(filters_.MinSize, edMinSize, cbMinUnit);
    ShowSize(filters_.MaxSize, edMaxSize, cbMaxUnit);
    lbProtected->clear();
    for (const std::string& entry : filters_.ProtectedDirectories)
        lbProtected->addItem(Text(entry));
    edDays->setFocus();
    edDays->selectAll();
}

void TfrmFilters::AddProtected(const QString& entry) {
    if (entry.isEmpty()) return;
    if (lbProtected->findItems(entry, Qt::MatchExactly).isEmpty()) lbProtected->addItem(entry);
}

ProtectedEntryDialog::ProtectedEntryDialog(const QString& title, QWidget* parent)
    : QDialog(parent), title_(title) {
    setObjectName(QStringLiteral("ProtectedEntryDialog"));
    setWindowTitle(QStringLiteral("Protected directory"));
    setModal(true);
    auto* prompt = new QLabel(QStringLiteral("&Name or path of the directory:"), this);
    edEntry = new QLineEdit(this);
    edEntry->setObjectName(QStringLiteral("edEntry"));
    prompt->setBuddy(edEntry);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setAutoDefault(false);
    auto* hint = new QLabel(
        QStringLiteral("A name alone (such as node_modules) protects every directory of that "
                       "name, wherever it is; a full path protects that one directory."),
        this);
    hint->setWordWrap(true);
    edEntry->setAccessibleDescription(hint->text());
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdOk->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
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

    connect(edEntry, &QLineEdit::textChanged, this,
            [this](const QString& text) { cmdOk->setEnabled(!text.trimmed().isEmpty()); });
    connect(cmdBrowse, &QPushButton::clicked, this, &ProtectedEntryDialog::cmdBrowseClick);
    connect(cmdOk, &QPushButton::clicked, this, &ProtectedEntryDialog::cmdOkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ProtectedEntryDialog::cmdBrowseClick() {
    // Qt's own dialog, the same everywhere, with links shown as what they
    // are: the place is resolved when a run starts.
    const QFileInfo typed(edEntry->text().trimmed());
    const QString start = typed.isAbsolute() && typed.isDir() ? typed.filePath() : QDir::homePath();
    QFileDialog chooser(this, QStringLiteral("Protected directory"), start);
    chooser.setObjectName(QStringLiteral("ProtectedDirectoryChooser"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                       QFileDialog::DontResolveSymlinks);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    edEntry->setText(QDir::toNativeSeparators(QDir::cleanPath(chooser.selectedFiles().first())));
    cmdOk->setFocus();
}

void ProtectedEntryDialog::cmdOkClick() {
    const QString typed = edEntry->text().trimmed();
    if (typed.isEmpty()) return;
    if (IsBareName(typed.toStdString())) {
        entry_ = typed;
        accept();
        return;
    }
    // A path must lead to a directory now, or a mistyped one would protect
    // nothing; "~" is the home directory, as in a shell.
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isDir()) {
        QMessageBox::information(
            this, title_,
            QStringLiteral("No directory was found at this path:\n%1\n\nType the full path of a "
                           "directory, or a name alone (such as node_modules) to protect every "
                           "directory of that name.")
                .arg(typed));
        edEntry->setFocus();
        edEntry->selectAll();
        return;
    }
    entry_ = QDir::toNativeSeparators(QDir::cleanPath(info.filePath()));
    accept();
}

void TfrmFilters::cmdAddDirClick() {
    ProtectedEntryDialog entry(main_.ApplicationTitle(), this);
    if (entry.exec() == QDialog::Accepted) AddProtected(entry.Entry());
}

void TfrmFilters::cmdRemoveDirClick() {
    const int row = lbProtected->currentRow();
    if (row < 0) return;
    delete lbProtected->takeItem(row);
    if (lbProtected->count() > 0)
        lbProtected->setCurrentRow(std::min(row, lbProtected->count() - 1));
}

void TfrmFilters::cmdAddVersionControlClick() {
    for (const char* name : {".git", ".hg", ".svn"}) AddProtected(QString::fromLatin1(name));
}

void TfrmFilters::cmdAddTrashClick() {
    for (const QString& entry : UserTrash()) AddProtected(entry);
}

QStringList TfrmFilters::UserTrash() {
#ifdef _WIN32
    return {QStringLiteral("$Recycle.Bin")};
#else
    // As the freedesktop.org trash keeps it: $XDG_DATA_HOME/Trash (by
    // default ~/.local/share/Trash), and on other file systems
    // .Trash-<uid> or .Trash/<uid> at their top.
    return {QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/Trash")),
            QStringLiteral(".Trash-%1").arg(getuid()), QStringLiteral(".Trash")};
#endif
}

bool TfrmFilters::Refuse(QLineEdit* field, const QString& text) {
    QMessageBox::information(this, main_.ApplicationTitle(), text);
    field->setFocus();
    field->selectAll();
    return false;
}

void TfrmFilters::cmdOkClick() {
    FileFilters edited;
    const std::optional<int32_t> days = ParseDays(edDays->text().toStdString());
    if (!days) {
        Refuse(edDays, QStringLiteral("The age must be a whole number of days from 0 to %1.")
                           .arg(kMaxFilterDays));
        return;
    }
    edited.OlderThanDays = *days;
    edited.NotAccessed = chkNotAccessed->isChecked();
    const struct {
        QLineEdit* Edit;
        QComboBox* Units;
        SizeLimit* Limit;
    } sizes[] = {{edMinSize, cbMinUnit, &edited.MinSize}, {edMaxSize, cbMaxUnit, &edited.MaxSize}};
    for (const auto& size : sizes) {
        // An empty field is no limit; 0 is one (at most 0: empty files only).
        if (size.Edit->text().trimmed().isEmpty()) {
            *size.Limit = SizeLimit{};
            continue;
        }
        const std::optional<int64_t> count = WholeNumber(size.Edit->text());
        if (!count) {
            Refuse(size.Edit, QStringLiteral("The size must be a whole number of 0 or more."));
            return;
        }
        size.Limit->Count = *count;
        size.Limit->Unit = kUnits[std::max(size.Units->currentIndex(), 0)];
    }
    if (edited.MinSize.IsSet() && edited.MaxSize.IsSet() &&
        edited.MinSize.Bytes() > edited.MaxSize.Bytes()) {
        Refuse(edMinSize,
               QStringLiteral("The smallest size is larger than the largest: no file would be "
                              "deleted."));
        return;
    }
    for (int i = 0; i < lbProtected->count(); ++i) {
        edited.ProtectedDirectories.push_back(lbProtected->item(i)->text().toStdString());
    }
    try {
        main_.Settings().SaveFilters(edited);
    } catch (const std::exception& error) {
        // The dialog stays open, so the user sees that nothing was saved.
        QMessageBox::critical(this, main_.ApplicationTitle(), QString::fromStdString(error.what()));
        return;
    }
    filters_ = edited;
    accept();
}

}  // namespace tidora
