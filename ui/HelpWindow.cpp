#include "ui/HelpWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/Accessibility.h"
#include "ui/FormStyle.h"
#include "ui/TidoraIcon.h"

namespace tidora {

QStringList HelpFileCandidates(const QString& programDir) {
    const QString name = QString::fromLatin1(kHelpFileName);
    const QDir dir(programDir);
    // For a program in /usr/bin the second path cleans up to /usr/share/tidora/Tidora.HLP, the
    // same as the third, and one of them is dropped. Without cleanPath the two spellings would
    // differ and the message would list the place twice.
    QStringList candidates{dir.filePath(name),
                           QDir::cleanPath(dir.filePath(QStringLiteral("../share/tidora/") + name)),
                           QStringLiteral("/usr/share/tidora/") + name};
    candidates.removeDuplicates();
    return candidates;
}

QString FindHelpFile(const QString& programDir) {
    for (const QString& candidate : HelpFileCandidates(programDir)) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    InstallAccessibility();
    setWindowIcon(TidoraIcon());

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    // Lines of some 80 characters and a screenful of them at the font in
    // use, as large as that and no larger than the screen.
    const QFontMetrics metrics = Browser->fontMetrics();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Browser);
    ResizeWithinScreen(*this,
                       QSize(std::max(Scaled(560), metrics.averageCharWidth() * 80 + scrollBar +
                                                       2 * Browser->frameWidth() + 16),
                             std::max(Scaled(480), metrics.lineSpacing() * 30)));

    // Closed from the keyboard like any viewer: Esc, Ctrl+W, and the
    // system's own Close keys (Ctrl+F4 on Windows). One action for all of
    // them: two shortcuts on the same key would cancel each other out.
    QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key)) keys.append(key);
    }
    auto* closeAction = new QAction(this);
    closeAction->setShortcuts(keys);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void HelpWindow::ShowTopic(const QString& file, const QString& topic,
                           const QStringList& lookedFor) {
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile() || !info.isReadable()) {
        ShowMissing(lookedFor.isEmpty() ? QStringList{file} : lookedFor);
        return;
    }
    // Made absolute so that the file URL does not depend on the current directory, which the
    // program changes as it runs.
    file_ = info.absoluteFilePath();
    setWindowTitle(title_ + QStringLiteral(" - Help"));
    QUrl url = QUrl::fromLocalFile(file_);
    url.setFragment(topic);
    // The suffix .HLP means nothing to the browser: say that it is HTML.
    Browser->setSource(url, QTextDocument::HtmlResource);
    // setSource scrolls only when the document is new; ask again for the
    // topic when the same file was shown before.
    Browser->scrollToAnchor(topic);
}

void HelpWindow::SetApplicationTitle(const QString& title) {
    // Only stored: the caption is built in ShowTopic or ShowMissing, so this has to be called
    // before them.
    title_ = title;
}

void HelpWindow::ShowMissing(const QStringList& lookedFor) {
    file_.clear();
    setWindowTitle(title_ + QStringLiteral(" - Help - ") + QString::fromLatin1(kHelpFileName) +
                   QStringLiteral(" not found"));
    // Drops the former page's address, so that the browser does not go on naming a file it no
    // longer shows.
    Browser->setSource(QUrl());
    QString html =
        QStringLiteral("<h2>The help file could not be found</h2><p>Looked for:</p><ul>");
    for (const QString& path : lookedFor) {
        // Escaped because a path may hold & or <, which would otherwise be read as markup.
        html += QStringLiteral("<li><tt>") + path.toHtmlEscaped() + QStringLiteral("</tt></li>");
    }
    html += QStringLiteral("</ul><p>Put <tt>") + QString::fromLatin1(kHelpFileName) +
            QStringLiteral("</tt> beside the program or reinstall Tidora.</p>");
    Browser->setHtml(html);
}

HelpWindow& OpenHelp(QWidget* owner, const QString& applicationTitle, const QString& topic) {
    static QPointer<HelpWindow> ownerless;
    HelpWindow* window = owner
                             ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly)
                             : ownerless.data();
    if (!window) {
        window = new HelpWindow(owner);
        if (!owner) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
            ownerless = window;
        }
    }
    window->SetApplicationTitle(applicationTitle);

    const QString programDir = QCoreApplication::applicationDirPath();
    window->ShowTopic(FindHelpFile(programDir), topic, HelpFileCandidates(programDir));
    if (!window->isVisible() && owner != nullptr && owner->isVisible()) {
        // Opened beside the window it helps with, not in a corner of the screen.
        const QRect frame = owner->window()->frameGeometry();
        QRect placed(QPoint(0, 0), window->frameGeometry().size());
        placed.moveCenter(frame.center());
        // Whole on the owner's screen, also beside a window near its edge.
        if (const QScreen* screen = owner->screen()) {
            const QRect room = screen->availableGeometry();
            placed.moveLeft(
                std::max(room.left(), std::min(placed.left(), room.right() - placed.width() + 1)));
            placed.moveTop(
                std::max(room.top(), std::min(placed.top(), room.bottom() - placed.height() + 1)));
        }
        window->move(placed.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

}  // namespace tidora
