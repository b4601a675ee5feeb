// The filters dialog and its Add dialog, on the core's forms and rules
// (ui/core/FiltersRules.h).
#include <shlobj.h>
#include <shobjidl.h>

#include <exception>

#include "engine/Places.h"
#include "ui/core/FiltersRules.h"
#include "ui/core/FormTables.h"
#include "ui/win32/Dialogs.h"
#include "ui/win32/Forms.h"
#include "ui/win32/MainWindow.h"

namespace tidora::win32ui {

namespace {

struct FiltersDialog {
    MainWindow& Main;
    FormFonts Fonts;
    std::vector<std::string> Protected;  // mirrored in lbProtected
};

struct EntryDialog {
    const std::wstring& Title;
    FormFonts Fonts;
    std::string Entry;
};

HWND Item(HWND dialog, std::string_view name) {
    return FindControl(dialog, FiltersForm(), name);
}

HWND EntryItem(HWND dialog, std::string_view name) {
    return FindControl(dialog, ProtectedEntryForm(), name);
}

void FocusAndSelect(HWND dialog, HWND field) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageW(field, EM_SETSEL, 0, -1);
}

size_t UnitIndex(HWND units) {
    const auto index = SendMessageW(units, CB_GETCURSEL, 0, 0);
    return index < 0 ? 0 : static_cast<size_t>(index);
}

std::string HomeDirectory() {
    PWSTR path = nullptr;
    std::string home;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) home = Utf8(path);
    CoTaskMemFree(path);
    return home;
}

// The system's folder chooser, from the typed directory when there is one;
// links are shown as themselves (the place is resolved when a run starts).
void cmdBrowseClick(HWND dialog) {
    IFileOpenDialog* chooser = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&chooser)))) {
        return;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    chooser->GetOptions(&options);
    chooser->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NODEREFERENCELINKS);
    const std::wstring title = Wide(kProtectedEntryCaption);
    chooser->SetTitle(title.c_str());
    const std::string typed = Utf8(WindowText(EntryItem(dialog, "edEntry")));
    if (const ProtectedEntryCheck check = CheckProtectedEntry(typed, HomeDirectory());
        !check.Entry.empty() && !IsBareName(check.Entry)) {
        IShellItem* start = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(Wide(check.Entry).c_str(), nullptr,
                                                  IID_PPV_ARGS(&start)))) {
            chooser->SetFolder(start);
            start->Release();
        }
    }
    IShellItem* chosen = nullptr;
    if (SUCCEEDED(chooser->Show(dialog)) && SUCCEEDED(chooser->GetResult(&chosen))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            SetText(EntryItem(dialog, "edEntry"), CleanPath(Utf8(path)));
            SendMessageW(dialog, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(EntryItem(dialog, "cmdOk")), TRUE);
        }
        CoTaskMemFree(path);
        chosen->Release();
    }
    chooser->Release();
}

void cmdEntryOkClick(HWND dialog, EntryDialog& self) {
    HWND field = EntryItem(dialog, "edEntry");
    const ProtectedEntryCheck check = CheckProtectedEntry(Utf8(WindowText(field)), HomeDirectory());
    if (!check.Refusal.empty()) {
        Inform(dialog, self.Title, check.Refusal);
        FocusAndSelect(dialog, field);
        return;
    }
    if (check.Entry.empty()) return;
    self.Entry = check.Entry;
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK EntryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<EntryDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    const Form& form = ProtectedEntryForm();
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<EntryDialog*>(lParam);
            const UINT dpi = DpiOf(dialog);
            CreateControls(dialog, form, dpi, self->Fonts);
            SizeAndCenter(dialog, form, dpi);
            SendMessageW(dialog, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(EntryItem(dialog, "edEntry")), TRUE);
            return FALSE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const std::string_view name = ControlName(form, id);
            if (name == "edEntry" && HIWORD(wParam) == EN_CHANGE) {
                EnableWindow(EntryItem(dialog, "cmdOk"),
                             ProtectedEntryTyped(Utf8(WindowText(EntryItem(dialog, "edEntry")))));
            } else if (name == "cmdBrowse") {
                cmdBrowseClick(dialog);
            } else if (name == "cmdOk" || id == IDOK) {
                // Enter is Ok's only while Ok can be pressed.
                if (IsWindowEnabled(EntryItem(dialog, "cmdOk"))) cmdEntryOkClick(dialog, *self);
            } else if (name == "cmdCancel" || id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
            } else {
                return FALSE;
            }
            return TRUE;
        }
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            PlaceControls(dialog, form, dpi, self->Fonts);
            SizeForDpi(dialog, form, dpi, *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void AddProtected(HWND dialog, FiltersDialog& self, const std::string& entry) {
    if (!AddProtectedEntry(self.Protected, entry)) return;
    const std::wstring text = Wide(entry);
    SendMessageW(Item(dialog, "lbProtected"), LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(text.c_str()));
}

void cmdAddDirClick(HWND dialog, FiltersDialog& self) {
    EntryDialog entry{self.Main.Title(), {}, {}};
    if (RunModal(dialog, ProtectedEntryForm(), Wide(kProtectedEntryCaption), EntryProc,
                 reinterpret_cast<LPARAM>(&entry)) == IDOK) {
        AddProtected(dialog, self, entry.Entry);
    }
}

void cmdRemoveDirClick(HWND dialog, FiltersDialog& self) {
    HWND list = Item(dialog, "lbProtected");
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) return;
    const std::optional<size_t> next =
        RemoveProtectedEntry(self.Protected, static_cast<size_t>(row));
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
    if (next) SendMessageW(list, LB_SETCURSEL, *next, 0);
}

void cmdOkClick(HWND dialog, FiltersDialog& self) {
    FilterFields fields;
    fields.Days = Utf8(WindowText(Item(dialog, "edDays")));
    fields.NotAccessed =
        SendMessageW(Item(dialog, "chkNotAccessed"), BM_GETCHECK, 0, 0) == BST_CHECKED;
    fields.MinSize = Utf8(WindowText(Item(dialog, "edMinSize")));
    fields.MinUnit = UnitIndex(Item(dialog, "cbMinUnit"));
    fields.MaxSize = Utf8(WindowText(Item(dialog, "edMaxSize")));
    fields.MaxUnit = UnitIndex(Item(dialog, "cbMaxUnit"));
    fields.Protected = self.Protected;
    const FiltersReading reading = ReadFilterFields(fields);
    if (!reading.Filters) {
        Inform(dialog, self.Main.Title(), reading.Refusal);
        FocusAndSelect(dialog, Item(dialog, reading.Field));
        return;
    }
    try {
        self.Main.Settings().SaveFilters(*reading.Filters);
    } catch (const std::exception& error) {
        // The dialog stays open, so the user sees that nothing was saved.
        MessageBoxW(dialog, Wide(error.what()).c_str(), self.Main.Title().c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    self.Main.Filters() = *reading.Filters;
    EndDialog(dialog, IDOK);
}

void FormShow(HWND dialog, FiltersDialog& self) {
    SetText(dialog, FiltersCaption(Utf8(WindowText(self.Main.Handle()))));
    const FilterFields fields = FieldsOf(self.Main.Filters());
    SetText(Item(dialog, "edDays"), fields.Days);
    SendMessageW(Item(dialog, "chkNotAccessed"), BM_SETCHECK,
                 fields.NotAccessed ? BST_CHECKED : BST_UNCHECKED, 0);
    SetText(Item(dialog, "edMinSize"), fields.MinSize);
    SendMessageW(Item(dialog, "cbMinUnit"), CB_SETCURSEL, fields.MinUnit, 0);
    SetText(Item(dialog, "edMaxSize"), fields.MaxSize);
    SendMessageW(Item(dialog, "cbMaxUnit"), CB_SETCURSEL, fields.MaxUnit, 0);
    HWND list = Item(dialog, "lbProtected");
    SendMessageW(list, LB_SETITEMHEIGHT, 0, Scale(13, DpiOf(dialog)));
    self.Protected = fields.Protected;
    FillList(list, self.Protected);
    FocusAndSelect(dialog, Item(dialog, "edDays"));
}

bool Command(HWND dialog, FiltersDialog& self, int id) {
    const std::string_view name = ControlName(FiltersForm(), id);
    if (name == "cmdAddDir") {
        cmdAddDirClick(dialog, self);
    } else if (name == "cmdRemoveDir") {
        cmdRemoveDirClick(dialog, self);
    } else if (name == "cmdAddVersionControl") {
        for (const std::string& entry : VersionControlNames()) AddProtected(dialog, self, entry);
    } else if (name == "cmdAddTrash") {
        for (const std::string& entry : TrashDirectories()) AddProtected(dialog, self, entry);
    } else if (name == "cmdOk" || id == IDOK) {
        cmdOkClick(dialog, self);
    } else if (name == "cmdCancel" || id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else {
        return false;
    }
    return true;
}

INT_PTR CALLBACK FiltersProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FiltersDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<FiltersDialog*>(lParam);
            const UINT dpi = DpiOf(dialog);
            CreateControls(dialog, FiltersForm(), dpi, self->Fonts);
            SizeAndCenter(dialog, FiltersForm(), dpi);
            FormShow(dialog, *self);
            return FALSE;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            return Command(dialog, *self, LOWORD(wParam)) ? TRUE : FALSE;
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            PlaceControls(dialog, FiltersForm(), dpi, self->Fonts);
            SendMessageW(Item(dialog, "lbProtected"), LB_SETITEMHEIGHT, 0, Scale(13, dpi));
            SizeForDpi(dialog, FiltersForm(), dpi, *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

void RunFiltersDialog(MainWindow& main) {
    FiltersDialog dialog{main, {}, {}};
    RunModal(main.Handle(), FiltersForm(), L"", FiltersProc, reinterpret_cast<LPARAM>(&dialog));
}

}  // namespace tidora::win32ui
