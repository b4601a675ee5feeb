// The Windows program's pattern list editor, about box and help, driven
// from outside.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "WindowDriver.h"
#include "ui/core/FormTables.h"
#include "ui/win32/ControlIds.h"

namespace tidora::windowtest {
namespace {

namespace fs = std::filesystem;
using win32ui::FindControl;
using win32ui::MenuId;

// Each window title the tests wait for starts with this text, so a new version number has to be
// changed here and in the about box test, which spells out "Version  1.2".
const std::wstring kTitle = L"Tidora 1.2";

// Entries are numbered from 1: {"*.A", "*.B"} gives Number=2, File1=*.A and File2=*.B, and an
// empty list gives Number=0 with nothing under [Files].
std::string IniWithPatterns(const std::vector<std::string>& patterns) {
    std::string ini =
        "[NumberOfFiles]\r\nNumber=" + std::to_string(patterns.size()) + "\r\n[Files]\r\n";
    for (size_t i = 0; i < patterns.size(); ++i)
        ini += "File" + std::to_string(i + 1) + "=" + patterns[i] + "\r\n";
    return ini;
}

class DialogsTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no program is started when DISPLAY is
    // unset.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the windows";
    }

    // Called by each test rather than from SetUp, because the patterns have to be in the INI
    // before the program starts and the help test also needs its own environment.
    void Start(const std::vector<std::string>& patterns,
               const std::vector<std::wstring>& environment = {}) {
        program_ = std::make_unique<Program>(temp_.Path() / "program", IniWithPatterns(patterns));
        program_->Start(environment);
    }

    // By the File list button, the Edit filelist command, or a double click
    // on the main window's list (also below its entries).
    HWND OpenEditor(std::string_view how = "cmdEdit") {
        if (how == "mmEdit")
            PostCommand(program_->Main(), MenuId(MainForm(), "mmEdit"));
        else if (how == "double click")
            PostMessageW(program_->Item("ListBox1"), WM_LBUTTONDBLCLK, MK_LBUTTON,
                         MAKELPARAM(5, 120));
        else
            Click(program_->Item("cmdEdit"));
        // The click or command is only the request, so the editor is awaited by its title. Callers
        // check the result for null before they use it.
        return program_->WaitForWindow(kTitle + L"  -  filelist");
    }

    // Looks the name up among the editor's controls. "ListBox1" exists in the main window too,
    // where program_->Item() finds it.
    static HWND Editor(HWND dialog, const char* name) {
        return FindControl(dialog, ListForm(), name);
    }

    // Read from disk at each call, so results taken before and after a step can be compared.
    std::string Ini() const { return ReadFile(program_->Dir() / "Tidora.INI"); }

    // Declared before program_ and so destroyed after it: the Program object goes first, then the
    // directory it was set up in.
    TempDir temp_;
    std::unique_ptr<Program> program_;
};

TEST_F(DialogsTest, ListEditorAddsRemovesAndWritesTheListOnOk) {
    Start({"*.TMP"});
    HWND editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    HWND edit = Editor(editor, "Edit1");
    HWND list = Editor(editor, "ListBox1");
    EXPECT_EQ(Text(edit), L"*.TMP");
    EXPECT_EQ(ListBoxRows(list), std::vector<std::wstring>{L"*.TMP"});

    // Entered, and clicked where it already has the focus, the field selects
    // all of its text, so that typing replaces it. Sent: the selection is
    // read once the click has had its effect.
    EXPECT_TRUE(WaitUntil([&] { return SendMessageW(edit, EM_GETSEL, 0, 0) == MAKELONG(0, 5); }));
    // EM_GETSEL returns the start in the low word and the end in the high word, so MAKELONG(0, 5)
    // is all five characters of "*.TMP". The second click checks that clicking a full selection
    // does not undo it.
    for (int click = 0; click < 2; ++click) {
        SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(0, 5)) << "click " << click;
    }

    // Upper case, once only, and cut to 200 characters.
    const std::wstring tooLong(250, L'x');
    // The second text differs from the first only in case and must add no row. The three additions
    // to *.TMP therefore leave three rows.
    for (const std::wstring& typed : {std::wstring(L"*.bak"), std::wstring(L"*.BAK"), tooLong}) {
        SetEditText(edit, typed);
        ClickAndWait(Editor(editor, "cmdAdd"));
    }
    // The rows come back sorted, not in the order of entry: *.BAK stands before *.TMP, which was
    // there first.
    EXPECT_EQ(ListBoxRows(list),
              (std::vector<std::wstring>{L"*.BAK", L"*.TMP", std::wstring(200, L'X')}));
    Screenshot("list-editor");

    // Enter in the field adds too, and the editor stays open.
    ASSERT_TRUE(WaitUntil([&] { return Focused(editor) == edit; }));
    SetEditText(edit, L"*.old");
    PressKey(editor, VK_RETURN);
    // The key's effect is awaited, since the row is read by its index: *.OLD sorts between *.BAK
    // and *.TMP, at 1.
    ASSERT_TRUE(WaitUntil([&] { return ListBoxRows(list).size() == 4; }));
    EXPECT_EQ(ListBoxRows(list)[1], L"*.OLD");
    EXPECT_TRUE(Visible(editor));

    // Removing the last entry selects the new last one.
    SendMessageW(list, LB_SETCURSEL, 3, 0);
    ClickAndWait(Editor(editor, "cmdDel"));
    // Row 3, the long entry, was removed from four, so the last index is now 2. The field has to
    // follow the selection to *.TMP.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Text(edit), L"*.TMP");

    Click(Editor(editor, "cmdOk"));
    // The main list and the INI are read only once the editor has gone, as OK has to finish its
    // work first.
    Program::WaitGone(editor);
    EXPECT_EQ(ListBoxRows(program_->Item("ListBox1")),
              (std::vector<std::wstring>{L"*.BAK", L"*.OLD", L"*.TMP"}));
    // The blank line before [Files] is not in the text from IniWithPatterns, so a match can only
    // come from a file the program has written itself.
    EXPECT_NE(Ini().find("[NumberOfFiles]\r\nNumber=3\r\n\r\n[Files]\r\nFile1=*.BAK\r\n"
                         "File2=*.OLD\r\nFile3=*.TMP\r\n"),
              std::string::npos)
        << Ini();
}

TEST_F(DialogsTest, ListEditorCancelKeepsTheListAndTheFile) {
    Start({"*.TMP"});
    // Taken after the start, so that anything the program writes while starting is not blamed on
    // the editor.
    const std::string before = Ini();
    // Each way to open is paired with one way to close, which covers all six in three passes over
    // the same running program.
    const std::pair<std::string_view, std::string_view> ways[] = {
        {"cmdEdit", "cmdCancel"}, {"mmEdit", "Esc"}, {"double click", "close box"}};
    for (const auto& [open, close] : ways) {
        SCOPED_TRACE(close);
        HWND editor = OpenEditor(open);
        ASSERT_NE(editor, nullptr);
        SetEditText(Editor(editor, "Edit1"), L"*.OLD");
        ClickAndWait(Editor(editor, "cmdAdd"));
        // Shows that there is a change to discard. Without it, the checks after closing would also
        // pass if the addition had done nothing.
        ASSERT_EQ(ListBoxRows(Editor(editor, "ListBox1")).size(), 2u);
        if (close == "cmdCancel")
            Click(Editor(editor, "cmdCancel"));
        else if (close == "Esc")
            PressKey(editor, VK_ESCAPE);
        else
            PostMessageW(editor, WM_CLOSE, 0, 0);
        Program::WaitGone(editor);
        EXPECT_EQ(ListBoxRows(program_->Item("ListBox1")), std::vector<std::wstring>{L"*.TMP"});
        EXPECT_EQ(Ini(), before);
    }
    // The next opening shows the list unchanged.
    HWND editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ListBoxRows(Editor(editor, "ListBox1")), std::vector<std::wstring>{L"*.TMP"});
}

TEST_F(DialogsTest, AboutBoxShowsTheVersionWhileTheMainWindowIsHidden) {
    Start({"*.TMP"});
    // OK, the default, closes it; so do Enter and Esc.
    for (const std::string_view close : {"OKButton", "Enter", "Esc"}) {
        SCOPED_TRACE(close);
        PostCommand(program_->Main(), MenuId(MainForm(), "mmInfo"));
        HWND info = program_->WaitForWindow(kTitle + L" - Info");
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(Visible(program_->Main()));
        EXPECT_EQ(Text(FindControl(info, InfoForm(), "ProductName")), L"Tidora");
        EXPECT_EQ(Text(FindControl(info, InfoForm(), "Version")), L"Version  1.2");
        // Enter and Esc are sent only once the OK button has the focus, so the keys do not arrive
        // before the box is ready for them.
        ASSERT_TRUE(
            WaitUntil([&] { return Focused(info) == FindControl(info, InfoForm(), "OKButton"); }));
        if (close == "OKButton") {
            Screenshot("about-box");
            Click(FindControl(info, InfoForm(), "OKButton"));
        } else {
            PressKey(info, close == "Enter" ? VK_RETURN : VK_ESCAPE);
        }
        Program::WaitGone(info);
        // Also readies the next pass, which posts its command to the main window and expects to
        // see it hidden again.
        EXPECT_TRUE(WaitUntil([&] { return Visible(program_->Main()); }));
    }
}

TEST_F(DialogsTest, HelpOpensACopyOfTheHelpFileAsHtml) {
    // No browser here: the program says where the copy is.
    Start({"*.TMP"}, {L"WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe,winebrowser.exe=d"});
    PostCommand(program_->Main(), MenuId(MainForm(), "mmHilfe"));
    HWND message = program_->WaitForWindow(kTitle + L" - Help");
    ASSERT_NE(message, nullptr);
    const std::wstring text = Program::MessageText(message);
    const std::wstring copyName = L"Tidora Help.html";
    const size_t at = text.find(copyName);
    ASSERT_NE(at, std::wstring::npos) << std::string(text.begin(), text.end());
    // The path runs from behind "show ", five characters, to the end of the file name. With "show
    // " at 10 and the 16-character name at 30, it starts at 15 and is 30 + 16 - 15 = 31 characters
    // long.
    const size_t start = text.find(L"show ") + 5;
    const fs::path copy = text.substr(start, at + copyName.size() - start);
    // Only the name changes to .html: the copy must hold the same bytes as the help file beside
    // the program.
    EXPECT_EQ(ReadFile(copy), ReadFile(program_->Dir() / "Tidora.HLP"));
    Click(GetDlgItem(message, IDOK));
    Program::WaitGone(message);
}

}  // namespace
}  // namespace tidora::windowtest
