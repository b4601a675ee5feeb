// The main window's controls and menus, built from its form's table
// (MainForm(), ui/core/FormTables.h).
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <cstring>

#include "ui/Accessibility.h"
#include "ui/DirectoryListBox.h"
#include "ui/DriveComboBox.h"
#include "ui/FormPlacement.h"
#include "ui/FormStyle.h"
#include "ui/NeatoMeterWidget.h"
#include "ui/RunLogModel.h"
#include "ui/RunLogView.h"
#include "ui/TrashCommands.h"
#include "ui/core/FormTables.h"
#include "ui/unitMain.h"

namespace tidora {

namespace {

// The items of the table's menus that the trash commands place themselves.
bool PlacedByTrashCommands(const char* item) {
    for (const char* name : {"mmUndo", "mmTrash", "mmReview"}) {
        if (std::strcmp(item, name) == 0) return true;
    }
    return false;
}

}  // namespace

void TfrmMain::CreateMenu() {
    for (const Menu& menu : MainForm().Menus) {
        QMenu* added = menuBar()->addMenu(QString::fromUtf8(menu.Caption));
        added->setObjectName(QString::fromLatin1(menu.Name));
        for (const MenuItem& item : menu.Items) {
            if (PlacedByTrashCommands(item.Name)) continue;
            QAction* action = added->addAction(QString::fromUtf8(item.Caption));
            action->setObjectName(QString::fromLatin1(item.Name));
            action->setCheckable(item.Checkable);
        }
    }
    const auto action = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    mmFile = findChild<QMenu*>(QStringLiteral("mmDatei"));
    mmExit = action("mmEnd");
    mmSettings = findChild<QMenu*>(QStringLiteral("mmEinstell"));
    mmEditList = action("mmEdit");
    mmStoppable = action("mmStoppable");
    mmFilters = action("mmFilters");
    mmHelp = findChild<QMenu*>(QStringLiteral("mmHelp"));
    mmHelpTopics = action("mmHilfe");
    mmInfo = action("mmInfo");

    Trash = new TrashCommands(*this);
    Trash->AddToMenus(mmFile, mmExit, mmSettings);

    connect(mmExit, &QAction::triggered, this, Guard([this] { mmEndClick(); }));
    connect(mmEditList, &QAction::triggered, this, Guard([this] { mmEditClick(); }));
    connect(mmStoppable, &QAction::triggered, this, Guard([this] { mmStoppableClick(); }));
    connect(mmFilters, &QAction::triggered, this, Guard([this] { mmFiltersClick(); }));
    connect(mmHelpTopics, &QAction::triggered, this, Guard([this] { mmHilfeClick(); }));
    connect(mmInfo, &QAction::triggered, this, Guard([this] { mmInfoClick(); }));
}

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Scaled(MainForm().ClientWidth), Scaled(MainForm().ClientHeight));
    setCentralWidget(client);

    // ListBox1 and chkSubs lie on the window itself, over the top of their
    // group boxes. The result labels are as wide as a result may need inside
    // their box.
    using Row = Binding<TfrmMain, QGroupBox, QListWidget, QCheckBox, QLabel, NeatoMeterWidget,
                        QPushButton, QStatusBar, RunLogView>;
    PlaceControls(*this, *client, MainForm(),
                  {
                      Row{&TfrmMain::grpDrive, "GroupBox1"},
                      Row{&TfrmMain::grpPatterns, "GroupBox2"},
                      Row{&TfrmMain::lstPatterns, "ListBox1"},
                      Row{&TfrmMain::grpOptions, "GroupBox4"},
                      Row{&TfrmMain::chkAskDel, "chkAskDel"},
                      Row{&TfrmMain::chkHidden, "chkHidden"},
                      Row{&TfrmMain::chkAllowReadOnly, "chkAllowReadOnly"},
                      Row{&TfrmMain::chkAllDrives, "chkAllDrives"},
                      Row{&TfrmMain::chkLocalDisks, "chkHD"},
                      Row{&TfrmMain::chkNetworkDrives, "chkNW"},
                      Row{&TfrmMain::chkSubs, "chkSubs"},
                      Row{&TfrmMain::grpTarget, "GroupBox3"},
                      Row{&TfrmMain::lbTarget, "lbDir"},
                      Row{&TfrmMain::grpResults, "GroupBox5"},
                      Row{&TfrmMain::lbFoundCaption, "Label1"},
                      Row{&TfrmMain::lbDeletedCaption, "Label2"},
                      Row{&TfrmMain::lbBytesCaption, "Label3"},
                      Row{&TfrmMain::grpProgress, "GroupBox6"},
                      Row{&TfrmMain::meter, "NM"},
                      Row{&TfrmMain::cmdStart, "cmdStart"},
                      Row{&TfrmMain::cmdCancel, "cmdEnd"},
                      Row{&TfrmMain::cmdFileList, "cmdEdit"},
                      Row{&TfrmMain::sbStatus, "StatusBar1"},
                      Row{&TfrmMain::logView, "Memo1"},
                  });
    CreateSelectorsAndResults();
    ApplyDesignStates(*client, MainForm());
    SetUpControls();
    ApplyTabOrder(*client, MainForm());
    ConnectControls();
}

// What the designer set beyond the place and caption of each control.
void TfrmMain::SetUpControls() {
    lstPatterns->raise();
    SetItemHeight(*lstPatterns, 13);
    chkSubs->raise();
    grpTarget->setAutoFillBackground(true);
    lbTarget->setFixedSize(297, 17);
    lstDirectory->SetDirLabel(lbTarget);

    // The hourglass never covers the Cancel button.
    cmdCancel->setCursor(Qt::ArrowCursor);
    // F1 opens the help from anywhere in the window, during a run too.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, Guard([this] { mmHilfeClick(); }));
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] {
        if (cmdCancel->isVisible() && cmdCancel->isEnabled()) cmdCancel->click();
    });

    sbStatus->setSizeGripEnabled(false);
    sbStatus->setToolTip(QStringLiteral("Aktuell bearbeitet Datei"));
    // Read aloud in place of the tooltip, in the language of the other texts.
    sbStatus->setAccessibleDescription(QStringLiteral("The file being processed"));
    // One simple panel, sunken like the platform's status bar draws it.
    StatusPanel = new QLabel(sbStatus);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setMinimumWidth(1);
    sbStatus->addWidget(StatusPanel, 1);

    logModel = new RunLogModel(state_.Log, this);
    logModel->SetLock(&state_.Lock);
    logView->setModel(logModel);
    logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    logView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Menu-coloured, in the colours of whatever palette is in use.
    logView->viewport()->setBackgroundRole(QPalette::Window);
    logView->SetTextRole(QPalette::WindowText);
}

// The controls whose constructors need more than a parent: the drive and
// directory selectors, and the result labels that read their captions.
void TfrmMain::CreateSelectorsAndResults() {
    const Form& form = MainForm();
    cbDrive = PlaceFromTable(new DriveComboBox(drives_, grpDrive), form, "DriveComboBox1");
    lstDirectory =
        PlaceFromTable(new DirectoryListBox(drives_, grpDrive), form, "DirectoryListBox1");
    lbFilesFound =
        PlaceFromTable(new ResultLabel(lbFoundCaption, grpResults), form, "lbfoundfiles");
    lbFilesDeleted =
        PlaceFromTable(new ResultLabel(lbDeletedCaption, grpResults), form, "lbAnzahl");
    lbBytesDeleted =
        PlaceFromTable(new ResultLabel(lbBytesCaption, grpResults), form, "lbAnzahlBytes");
    // "%10.n" pads with spaces, which are narrower than digits in a
    // proportional font: aligned on the right, the digits line up whatever
    // the font.
    for (QLabel* result : {lbFilesFound, lbFilesDeleted, lbBytesDeleted}) {
        result->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
}

void TfrmMain::ConnectControls() {
    connect(cmdStart, &QPushButton::clicked, this, Guard([this] { cmdStartClick(); }));
    connect(cmdCancel, &QPushButton::clicked, this, Guard([this] { cmdEndClick(); }));
    connect(cmdFileList, &QPushButton::clicked, this, Guard([this] { cmdEditClick(); }));
    // Any double click on the list opens the editor, also below its entries or
    // on an empty list: that is where a user with no patterns yet will try.
    lstPatterns->viewport()->installEventFilter(this);
    // toggled, not clicked: a state set by code runs the handler as a click does.
    connect(chkSubs, &QCheckBox::toggled, this, Guard([this] { chkSubsClick(); }));
    connect(chkAskDel, &QCheckBox::toggled, this, Guard([this] { chkAskDelClick(); }));
    connect(chkHidden, &QCheckBox::toggled, this, Guard([this] { chkHiddenClick(); }));
    connect(chkAllowReadOnly, &QCheckBox::toggled, this,
            Guard([this] { chkAllowReadOnlyClick(); }));
    connect(chkAllDrives, &QCheckBox::toggled, this, Guard([this] { chkAllDrivesClick(); }));
    connect(chkLocalDisks, &QCheckBox::toggled, this, Guard([this] { chkHDClick(); }));
    connect(chkNetworkDrives, &QCheckBox::toggled, this, Guard([this] { chkNWClick(); }));
    connect(cbDrive, &DriveComboBox::Change, this, Guard([this] { DriveComboBox1Change(); }));
    connect(lstDirectory, &DirectoryListBox::Change, this,
            Guard([this] { DirectoryListBox1Change(); }));
}

}  // namespace tidora
