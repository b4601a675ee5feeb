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
    mmDatei = findChild<QMenu*>(QStringLiteral("mmDatei"));
    mmEnd = action("mmEnd");
    mmEinstell = findChild<QMenu*>(QStringLiteral("mmEinstell"));
    mmEdit = action("mmEdit");
    mmStoppable = action("mmStoppable");
    mmFilters = action("mmFilters");
    mmHelp = findChild<QMenu*>(QStringLiteral("mmHelp"));
    mmHilfe = action("mmHilfe");
    mmInfo = action("mmInfo");

    Trash = new TrashCommands(*this);
    Trash->AddToMenus(mmDatei, mmEnd, mmEinstell);

    connect(mmEnd, &QAction::triggered, this, Guard([this] { mmEndClick(); }));
    connect(mmEdit, &QAction::triggered, this, Guard([this] { mmEditClick(); }));
    connect(mmStoppable, &QAction::triggered, this, Guard([this] { mmStoppableClick(); }));
    connect(mmFilters, &QAction::triggered, this, Guard([this] { mmFiltersClick(); }));
    connect(mmHilfe, &QAction::triggered, this, Guard([this] { mmHilfeClick(); }));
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
                      Row{&TfrmMain::GroupBox1, "GroupBox1"},
                      Row{&TfrmMain::GroupBox2, "GroupBox2"},
                      Row{&TfrmMain::ListBox1, "ListBox1"},
                      Row{&TfrmMain::GroupBox4, "GroupBox4"},
                      Row{&TfrmMain::chkAskDel, "chkAskDel"},
                      Row{&TfrmMain::chkHidden, "chkHidden"},
                      Row{&TfrmMain::chkAllowReadOnly, "chkAllowReadOnly"},
                      Row{&TfrmMain::chkAllDrives, "chkAllDrives"},
                      Row{&TfrmMain::chkHD, "chkHD"},
                      Row{&TfrmMain::chkNW, "chkNW"},
                      Row{&TfrmMain::chkSubs, "chkSubs"},
                      Row{&TfrmMain::GroupBox3, "GroupBox3"},
                      Row{&TfrmMain::lbDir, "lbDir"},
                      Row{&TfrmMain::GroupBox5, "GroupBox5"},
                      Row{&TfrmMain::Label1, "Label1"},
                      Row{&TfrmMain::Label2, "Label2"},
                      Row{&TfrmMain::Label3, "Label3"},
                      Row{&TfrmMain::GroupBox6, "GroupBox6"},
                      Row{&TfrmMain::NM, "NM"},
                      Row{&TfrmMain::cmdStart, "cmdStart"},
                      Row{&TfrmMain::cmdEnd, "cmdEnd"},
                      Row{&TfrmMain::cmdEdit, "cmdEdit"},
                      Row{&TfrmMain::StatusBar1, "StatusBar1"},
                      Row{&TfrmMain::Memo1, "Memo1"},
                  });
    CreateSelectorsAndResults();
    ApplyDesignStates(*client, MainForm());
    SetUpControls();
    ApplyTabOrder(*client, MainForm());
    ConnectControls();
}

// What the designer set beyond the place and caption of each control.
void TfrmMain::SetUpControls() {
    ListBox1->raise();
    SetItemHeight(*ListBox1, 13);
    chkSubs->raise();
    GroupBox3->setAutoFillBackground(true);
    lbDir->setFixedSize(297, 17);
    DirectoryListBox1->SetDirLabel(lbDir);

    // The hourglass never covers the Cancel button.
    cmdEnd->setCursor(Qt::ArrowCursor);
    // F1 opens the help from anywhere in the window, during a run too.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, Guard([this] { mmHilfeClick(); }));
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] {
        if (cmdEnd->isVisible() && cmdEnd->isEnabled()) cmdEnd->click();
    });

    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setToolTip(QStringLiteral("Aktuell bearbeitet Datei"));
    // Read aloud in place of the tooltip, in the language of the other texts.
    StatusBar1->setAccessibleDescription(QStringLiteral("The file being processed"));
    // One simple panel, sunken like the platform's status bar draws it.
    StatusPanel = new QLabel(StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setMinimumWidth(1);
    StatusBar1->addWidget(StatusPanel, 1);

    Memo1Model = new RunLogModel(state_.Log, this);
    Memo1Model->SetLock(&state_.Lock);
    Memo1->setModel(Memo1Model);
    Memo1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Memo1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Menu-coloured, in the colours of whatever palette is in use.
    Memo1->viewport()->setBackgroundRole(QPalette::Window);
    Memo1->SetTextRole(QPalette::WindowText);
}

// The controls whose constructors need more than a parent: the drive and
// directory selectors, and the result labels that read their captions.
void TfrmMain::CreateSelectorsAndResults() {
    const Form& form = MainForm();
    DriveComboBox1 = PlaceFromTable(new DriveComboBox(drives_, GroupBox1), form, "DriveComboBox1");
    DirectoryListBox1 =
        PlaceFromTable(new DirectoryListBox(drives_, GroupBox1), form, "DirectoryListBox1");
    lbfoundfiles = PlaceFromTable(new ResultLabel(Label1, GroupBox5), form, "lbfoundfiles");
    lbAnzahl = PlaceFromTable(new ResultLabel(Label2, GroupBox5), form, "lbAnzahl");
    lbAnzahlBytes = PlaceFromTable(new ResultLabel(Label3, GroupBox5), form, "lbAnzahlBytes");
    // "%10.n" pads with spaces, which are narrower than digits in a
    // proportional font: aligned on the right, the digits line up whatever
    // the font.
    for (QLabel* result : {lbfoundfiles, lbAnzahl, lbAnzahlBytes}) {
        result->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
}

void TfrmMain::ConnectControls() {
    connect(cmdStart, &QPushButton::clicked, this, Guard([this] { cmdStartClick(); }));
    connect(cmdEnd, &QPushButton::clicked, this, Guard([this] { cmdEndClick(); }));
    connect(cmdEdit, &QPushButton::clicked, this, Guard([this] { cmdEditClick(); }));
    // Any double click on the list opens the editor, also below its entries or
    // on an empty list: that is where a user with no patterns yet will try.
    ListBox1->viewport()->installEventFilter(this);
    // toggled, not clicked: a state set by code runs the handler as a click does.
    connect(chkSubs, &QCheckBox::toggled, this, Guard([this] { chkSubsClick(); }));
    connect(chkAskDel, &QCheckBox::toggled, this, Guard([this] { chkAskDelClick(); }));
    connect(chkHidden, &QCheckBox::toggled, this, Guard([this] { chkHiddenClick(); }));
    connect(chkAllowReadOnly, &QCheckBox::toggled, this,
            Guard([this] { chkAllowReadOnlyClick(); }));
    connect(chkAllDrives, &QCheckBox::toggled, this, Guard([this] { chkAllDrivesClick(); }));
    connect(chkHD, &QCheckBox::toggled, this, Guard([this] { chkHDClick(); }));
    connect(chkNW, &QCheckBox::toggled, this, Guard([this] { chkNWClick(); }));
    connect(DriveComboBox1, &DriveComboBox::Change, this,
            Guard([this] { DriveComboBox1Change(); }));
    connect(DirectoryListBox1, &DirectoryListBox::Change, this,
            Guard([this] { DirectoryListBox1Change(); }));
}

}  // namespace tidora
