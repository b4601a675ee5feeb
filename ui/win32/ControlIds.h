// The identifiers of the Windows program's controls and menu commands. The
// window test program finds each control by its identifier, as a test of
// the Linux window finds it by its object name.
#pragma once

namespace tidora::win32ui {

enum MainIds : int {
    GroupBox1 = 101,
    DriveComboBox1,
    DirectoryListBox1,
    GroupBox2,
    ListBox1,
    GroupBox4,
    chkSubs,
    chkAskDel,
    chkHidden,
    chkAllowReadOnly,
    chkAllDrives,
    chkHD,
    chkNW,
    GroupBox3,
    lbDir,
    GroupBox5,
    Label1,
    Label2,
    Label3,
    lbfoundfiles,
    lbAnzahl,
    lbAnzahlBytes,
    GroupBox6,
    NM,
    cmdStart,
    cmdEnd,
    cmdEdit,
    StatusBar1,
    Memo1,
};

enum MenuIds : int {
    mmEnd = 201,
    mmEdit,
    mmHilfe,
    mmInfo,
    mmStoppable,
};

enum StartIds : int {
    StartLabel1 = 301,
    StartMemo1,
    StartLabel2,
    StartLabel3,
    cmdYes,
    cmdNo,
};

enum ListIds : int {
    ListGroupBox1 = 401,
    Edit1,
    cmdAdd,
    cmdDel,
    ListGroupBox2,
    ListListBox1,
    cmdOk,
    cmdCancel,
};

enum InfoIds : int {
    Panel1 = 501,
    ProgramIcon,
    ProductName,
    Version,
    OKButton,
};

// The program's icon in its resources.
inline constexpr int kIconId = 1;

}  // namespace tidora::win32ui
