// What the list editor and the about box need from the main window. TfrmMain
// implements it; the dialog tests implement it with a small fake, so the
// dialogs can be tried without the whole main window.
#pragma once

#include <QString>
#include <QStringList>

namespace tidora {

class SettingsFile;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // The application title ("Tidora 1.2").
    virtual QString ApplicationTitle() const = 0;
    // The main window's caption.
    virtual QString MainCaption() const = 0;

    // The entries of the main window's ListBox1, in its order.
    virtual QStringList PatternEntries() const = 0;
    // Empties the main window's ListBox1 and fills it with entries (it keeps
    // its own sorted order).
    virtual void ReplacePatternEntries(const QStringList& entries) = 0;
    // The settings file the pattern list is saved to.
    virtual SettingsFile& Settings() = 0;

    // Shows the main window again; showing it reloads the settings and the
    // pattern list.
    virtual void ShowMainWindow() = 0;
};

}  // namespace tidora
