// The help viewer: the help file Tidora.HLP is an HTML document whose topics
// are anchors; the viewer shows it scrolled to a topic, and links between the
// topics work.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

namespace tidora {

inline constexpr const char* kHelpFileName = "Tidora.HLP";
inline constexpr const char* kHelpStartTopic = "Start";

// Where the help file is looked for, in this order: beside the program (the
// build tree, a portable install), then the installed data directory
// (../share/tidora from the program, and /usr/share/tidora).
QStringList HelpFileCandidates(const QString& programDir);

// The first candidate that exists, or an empty string.
QString FindHelpFile(const QString& programDir);

class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows file at topic; with file empty or unreadable, a message that
    // names the files looked for (lookedFor) instead.
    void ShowTopic(const QString& file, const QString& topic, const QStringList& lookedFor);

    // The caption is this title + " - Help", and says so when the file is missing.
    void SetApplicationTitle(const QString& title);

    QTextBrowser* Browser;

    // The file shown, empty while the message about a missing file is shown.
    QString File() const { return file_; }

private:
    void ShowMissing(const QStringList& lookedFor);

    QString file_;
    QString title_;
};

// The Help command: opens the program's help at topic in the help window of
// owner (one per owner, raised when it is already open). Usable while a
// cleanup run is in progress: the viewer is not modal.
HelpWindow& OpenHelp(QWidget* owner, const QString& applicationTitle,
                     const QString& topic = QString::fromLatin1(kHelpStartTopic));

}  // namespace tidora
