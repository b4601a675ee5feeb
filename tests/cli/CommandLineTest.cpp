// tidora --help, --version and --run, started as a separate process the way a
// shell or a timer starts it: no display, no window plugin, the user's locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <vector>

namespace {

// Starts the tidora program as a child process and checks its exit status, its two output streams
// and the files left on disk. The shorter tests go through RunTidora, which sets up the bare
// environment, waits for the end and hands back an Outcome. The fixture adds a small tree and a
// settings file, both rebuilt by MakeTree, which also records the file names that later
// comparisons start from. The large-tree tests drive QProcess themselves, because they need a
// signal, a pipe or a pseudo-terminal while the program runs.
struct Outcome {
    // -1 lies outside the exit codes a POSIX process can return, so a run that died of a signal
    // cannot match an expected status.
    int Status = -1;
    QString Out;
    QString Err;
};

// The environment of a cron job or a service: no display of any kind, the
// locale that decides the thousands separator, and a home of its own so that
// no test sees the user's settings.
QProcessEnvironment BareEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG variables take precedence over the places derived from HOME. Left set, they would
    // lead the child to the user's own directories, and the trash test would look for its files in
    // the wrong place.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    // LC_ALL overrides LANG and the other LC_ variables, so the expected "12,345" does not depend
    // on the machine's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

Outcome RunTidora(const QStringList& args, const QString& home, const QString& workDir = {}) {
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home));
    // Without a workDir the child inherits the test's own current directory, so relative arguments
    // make sense only when one is given.
    if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
    process.start(QStringLiteral(TIDORA_PROGRAM), args);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // an Outcome cannot do.
    EXPECT_TRUE(process.waitForFinished(60000)) << args.join(' ').toStdString();
    Outcome outcome;
    // After a crash exitCode() means nothing, so it is used for a normal exit only.
    outcome.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.Out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.Err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Makes missing parent directories and replaces what the file held. A failed ASSERT leaves only
// this function: the test is marked as failed, but the caller goes on. The file is closed on
// return, so a time or mode set afterwards is not disturbed by a late write.
void WriteFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// Every file under root, as paths relative to it.
std::set<QString> FilesUnder(const QString& root) {
    std::set<QString> files;
    // Hidden files are listed too, so that one created or deleted by a run shows up in a
    // comparison. Links are not followed, so the tree behind "link" is not walked a second time.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// Builds a settings file in which patterns are numbered from 1: {"*.BAK", "*.TMP"} gives Number=2,
// File1=*.BAK and File2=*.TMP. The line break added after options ends its last line even when the
// caller left that out.
QString SettingsText(const QString& options, const QStringList& patterns) {
    QString text = QStringLiteral("[Options]\n") + options + QStringLiteral("\n[NumberOfFiles]\n") +
                   QStringLiteral("Number=%1\n[Files]\n").arg(patterns.size());
    for (int i = 0; i < patterns.size(); ++i)
        text += QStringLiteral("File%1=%2\n").arg(i + 1).arg(patterns[i]);
    return text;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
    QTemporaryDir home;
    const Outcome help = RunTidora({QStringLiteral("--help")}, home.path());
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Usage: tidora [options]\n")))
        << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains(QStringLiteral("--run"))) << help.Out.toStdString();
    // Standard error must be empty too, so even a warning about the missing display fails the
    // test.
    EXPECT_EQ(help.Err, QString());

    const Outcome version = RunTidora({QStringLiteral("--version")}, home.path());
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, QStringLiteral("tidora " TIDORA_VERSION "\n"));
    EXPECT_EQ(version.Err, QString());
}

// The manual page is written by hand: it must name exactly the options that
// --help names, and groff must read it without a warning.
TEST(CommandLine, ManualPageNamesEveryOptionOfTheHelp) {
    QTemporaryDir home;
    const Outcome help = RunTidora({QStringLiteral("--help")}, home.path());
    QSet<QString> inHelp;
    // Captures the name without its dashes and stops at the first other character, so "--dry-run"
    // gives "dry-run" and a following "=" or blank is left out.
    const QRegularExpression helpOption(QStringLiteral("--([a-z][a-z-]*)"));
    for (const QString& line : help.Out.split('\n')) {
        if (!line.startsWith(QStringLiteral("  -"))) continue;  // the option column only
        // The line starts with two blanks, so field 0 is empty and field 1 is the text up to the
        // next double blank: the option column. An option merely mentioned in the description
        // beside it is not counted.
        for (const auto& match : helpOption.globalMatch(line.section(QStringLiteral("  "), 1, 1)))
            inHelp.insert(match.captured(1));
    }
    // Two empty sets would compare as equal below; this makes sure that the help was really
    // parsed.
    ASSERT_TRUE(inHelp.contains(QStringLiteral("dry-run")));

    QFile page(QStringLiteral(TIDORA_MAN_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(page.readAll()).split('\n');
    QSet<QString> inPage;

    // Starts at 1 because each line is judged by the one before it.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i - 1] != QStringLiteral(".TP")) continue;  // the tag of an option's paragraph
        QString tag = lines[i];
        // Turns "\-\-dry\-run" into "--dry-run", the form the expression shared with the help text
        // can match.
        tag.replace(QStringLiteral("\\-"), QStringLiteral("-"));  // groff's minus sign
        for (const auto& match : helpOption.globalMatch(tag)) inPage.insert(match.captured(1));
    }
    // A QSet has no fixed order. Sorted and joined, equal sets give equal texts, and a failure
    // shows both lists in readable form.
    const auto sorted = [](const QSet<QString>& set) {
        QStringList list(set.begin(), set.end());
        list.sort();
        return list.join(' ').toStdString();
    };
    EXPECT_EQ(sorted(inHelp), sorted(inPage));

    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    // Comes after the comparison of the names, so that part is checked on machines without groff
    // as well.
    if (groff.isEmpty()) GTEST_SKIP() << "groff is not installed";
    QProcess check;
    check.start(groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                        QStringLiteral(TIDORA_MAN_PAGE)});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0);
    // groff can warn and still exit with 0, so the exit code alone would not show a warning.
    EXPECT_EQ(QString::fromUtf8(check.readAllStandardError()), QString());
}

// A small tree with one match per directory, so that the walk's order is
// fixed: files of a directory first, then its subdirectory.
class CommandLineRun : public ::testing::Test {
protected:
    // The home and the tree are separate temporary directories, so what a run writes below its
    // home never appears in a listing of the tree.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid() && tree_.isValid());
        root_ = tree_.path() + QStringLiteral("/t");
        // Beside the saved directory, not in it: the listings of the tree include the settings
        // file, but a run over the saved directory does not come across it.
        settings_ = tree_.path() + QStringLiteral("/nightly.ini");
        MakeTree();
    }

    // The tree and the settings afresh, for the next case of a table.
    void MakeTree() {
        QDir(root_).removeRecursively();
        // ro.bak is read-only from the previous round and could not be opened for writing again,
        // so its directory is removed first.
        QDir(Path("locked")).removeRecursively();
        // A size above 999, so that the thousands separator shows in the output.
        WriteFile(Path("t/OLD.BAK"), QByteArray(12345, 'x'));
        WriteFile(Path("t/keep.txt"), "keep");
        // The saved patterns are *.BAK and *.TMP in capitals while this name is in small letters,
        // so the expected matches depend on case being ignored.
        WriteFile(Path("t/sub/x.tmp"), "");
        // Sixty days old; everything else is new.
        const time_t old = time(nullptr) - 60 * 24 * 3600;
        const utimbuf times{old, old};
        // Has to follow the write, which sets the modification time to now. Access and
        // modification time are both set back.
        ASSERT_EQ(utime(QFile::encodeName(Path("t/sub/x.tmp")).constData(), &times), 0);
        WriteFile(Path("t/sub/keep.doc"), "keep");
        // A name that would forge a log line if it were printed raw.
        WriteFile(Path("t/sub/deep/bad\nname.bak"), "z");
        // QFile::link does not replace an existing name, so the link of the previous round must go
        // first. In the first round there is none, and the failed removal does not matter.
        QFile::remove(Path("link"));
        ASSERT_TRUE(QFile::link(root_, Path("link")));
        // Beside the saved directory, not in it.
        WriteFile(Path("locked/ro.bak"), "ro");
        // On POSIX the mode of a file does not prevent its removal, only the mode of its directory
        // does. The "Access denied (5)" the tests expect is therefore the program's own refusal.
        ASSERT_EQ(chmod(QFile::encodeName(Path("locked/ro.bak")).constData(), 0444), 0);
        // Settings as the window writes them: confirmation on.
        WriteSettings(QStringLiteral("IncludeSubdirs=1\nConfirmDelete=1\nLastDirectory=") + root_ +
                      QStringLiteral("\n"));
        // Taken last, so that it holds every file made above, the settings included.
        before_ = FilesUnder(tree_.path());
    }

    QString Path(const QString& relative) const {
        return tree_.path() + QStringLiteral("/") + relative;
    }
    // Replaces the whole file, so a section that a test appended is gone afterwards. The two
    // patterns stay the same whatever the options are.
    void WriteSettings(const QString& options) {
        WriteFile(
            settings_,
            SettingsText(options, {QStringLiteral("*.BAK"), QStringLiteral("*.TMP")}).toUtf8());
    }
    // Runs in the top directory of the tree, so arguments such as "t/sub" or "." are resolved
    // there.
    Outcome Run(QStringList args) { return RunTidora(args, home_.path(), tree_.path()); }

    QTemporaryDir home_;
    QTemporaryDir tree_;
    QString root_;  // the saved directory
    QString settings_;
    // Paths relative to the tree, valid until files are changed. WriteSettings does not outdate
    // it, since it rewrites a file that is already counted.
    std::set<QString> before_;
};

// Tests pick these by index: the interrupt test finds the number of deleted files by entry 1, and
// the trash test uses 0 and 2 around a middle line of its own.
const QString kTotalsHeads[] = {QStringLiteral("Files found      : "),
                                QStringLiteral("Files deleted    : "),
                                QStringLiteral("Bytes deleted  : ")};

// Takes the numbers as finished text, separators included, and pads them to ten characters:
// "12,346" gets four blanks in front. The leading line break is the empty line between the log
// lines and the totals.
QString Totals(const QString& found, const QString& deleted, const QString& bytes) {
    return QStringLiteral("\n") + kTotalsHeads[0] + found.rightJustified(10) + '\n' +
           kTotalsHeads[1] + deleted.rightJustified(10) + '\n' + kTotalsHeads[2] +
           bytes.rightJustified(10) + '\n';
}

// A dry run's totals: what it found, and what it would delete of that.
QString DryTotals(const QString& found, const QString& files, const QString& bytes) {
    return QStringLiteral("\nFiles found         : ") + found.rightJustified(10) +
           QStringLiteral("\nFiles to be deleted : ") + files.rightJustified(10) +
           QStringLiteral("\nBytes to be deleted : ") + bytes.rightJustified(10) + '\n';
}

TEST_F(CommandLineRun, RunsPrintTheWindowsLogLinesAndTheTotals) {
    const QString settings = QStringLiteral("--settings=") + settings_;
    struct Case {
        const char* Name;
        QStringList Args;
        int Status;
        QStringList Lines;  // path relative to the tree, verdict
        QString Totals;
        std::set<QString> Deleted;
    };
    const QString ok = QStringLiteral("  :  OK   ( %1 Bytes )");
    const QString would = QStringLiteral("  :  WOULD BE DELETED   ( %1 Bytes )");
    const std::vector<Case> cases = {
        {"a dry run needs no --yes and deletes nothing",
         {QStringLiteral("--run"), settings, QStringLiteral("--dry-run")},
         0,
         {QStringLiteral("t/OLD.BAK") + would.arg("12,345"),
          QStringLiteral("t/sub/x.tmp") + would.arg("0"),
          QStringLiteral("t/sub/deep/bad\\nname.bak") + would.arg("1")},
         DryTotals("3", "3", "12,346"),
         {}},
        {"the saved directory and patterns",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes")},
         0,
         {QStringLiteral("t/OLD.BAK") + ok.arg("12,345"),
          QStringLiteral("t/sub/x.tmp") + ok.arg("0"),
          QStringLiteral("t/sub/deep/bad\\nname.bak") + ok.arg("1")},
         Totals("3", "3", "12,346"),
         {QStringLiteral("t/OLD.BAK"), QStringLiteral("t/sub/x.tmp"),
          QStringLiteral("t/sub/deep/bad\nname.bak")}},
        {"--dir (relative) and --pattern replace the saved ones",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--dir"),
          QStringLiteral("t/sub"), QStringLiteral("--pattern"), QStringLiteral("*.doc")},
         0,
         {QStringLiteral("t/sub/keep.doc") + ok.arg("4")},
         Totals("1", "1", "4"),
         {QStringLiteral("t/sub/keep.doc")}},
        {"a file that cannot be deleted makes the status 1",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--dir"),
          QStringLiteral("./locked/")},
         1,
         {QStringLiteral("locked/ro.bak  :  Access denied (5)")},
         Totals("1", "0", "0"),
         {}},
        {"a dry run foresees the refusal of a read-only file",
         {QStringLiteral("--run"), settings, QStringLiteral("--dry-run"), QStringLiteral("--dir"),
          QStringLiteral("locked")},
         1,
         {QStringLiteral("locked/ro.bak  :  Access denied (5)")},
         DryTotals("1", "0", "0"),
         {}},
        {"--min-size and --max-size leave out what is outside",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--dir"),
          QStringLiteral("t"), QStringLiteral("--pattern"), QStringLiteral("*.*"),
          QStringLiteral("--min-size"), QStringLiteral("2"), QStringLiteral("--max-size"),
          QStringLiteral("5B")},
         0,
         {QStringLiteral("t/keep.txt") + ok.arg("4"),
          QStringLiteral("t/sub/keep.doc") + ok.arg("4")},
         Totals("2", "2", "8"),
         {QStringLiteral("t/keep.txt"), QStringLiteral("t/sub/keep.doc")}},
        {"--max-size 0: empty files only",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--pattern"),
          QStringLiteral("*.*"), QStringLiteral("--max-size"), QStringLiteral("0")},
         0,
         {QStringLiteral("t/sub/x.tmp") + ok.arg("0")},
         Totals("1", "1", "0"),
         {QStringLiteral("t/sub/x.tmp")}},
        {"--older-than",
         {QStringLiteral("--run"), settings, QStringLiteral("--dry-run"),
          QStringLiteral("--older-than"), QStringLiteral("30")},
         0,
         {QStringLiteral("t/sub/x.tmp") + would.arg("0")},
         DryTotals("1", "1", "0"),
         {}},
        {"--protect by name, at any depth",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--protect"),
          QStringLiteral("deep")},
         0,
         {QStringLiteral("t/OLD.BAK") + ok.arg("12,345"),
          QStringLiteral("t/sub/x.tmp") + ok.arg("0")},
         Totals("2", "2", "12,345"),
         {QStringLiteral("t/OLD.BAK"), QStringLiteral("t/sub/x.tmp")}},
        {"--protect by path",
         {QStringLiteral("--run"), settings, QStringLiteral("--yes"), QStringLiteral("--protect"),
          QStringLiteral("t/sub")},
         0,
         {QStringLiteral("t/OLD.BAK") + ok.arg("12,345")},
         Totals("1", "1", "12,345"),
         {QStringLiteral("t/OLD.BAK")}},
        {"without a settings file: the defaults of a first start",
         {QStringLiteral("--run"), QStringLiteral("--yes"), QStringLiteral("--dir"),
          QStringLiteral("."), QStringLiteral("--pattern"), QStringLiteral("*.txt")},
         0,
         {QStringLiteral("t/keep.txt") + ok.arg("4")},
         Totals("1", "1", "4"),
         {QStringLiteral("t/keep.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTree();
        const Outcome outcome = Run(c.Args);
        EXPECT_EQ(outcome.Status, c.Status) << outcome.Err.toStdString();
        QString expected;
        for (const QString& line : c.Lines) expected += tree_.path() + '/' + line + '\n';
        expected += c.Totals;
        EXPECT_EQ(outcome.Out.toStdString(), expected.toStdString());
        // A failure is said on standard error too, for a timer's journal.
        const bool dry = c.Args.contains(QStringLiteral("--dry-run"));
        EXPECT_EQ(outcome.Err, c.Status == 0 ? QString()
                               : dry ? QStringLiteral("tidora: 1 file would fail to be deleted\n")
                                     : QStringLiteral("tidora: 1 file could not be deleted\n"));
        std::set<QString> left = before_;
        for (const QString& gone : c.Deleted) left.erase(gone);
        EXPECT_EQ(FilesUnder(tree_.path()), left);
    }
}

TEST_F(CommandLineRun, JsonGivesOneObjectPerMatchAndTheTotals) {
    // A name that is not UTF-8 (Latin-1 "été.bak") cannot be a JSON string as it is.
    const QByteArray latin1 = QFile::encodeName(Path("latin")) + "/\xE9t\xE9.bak";
    ASSERT_TRUE(QDir().mkpath(Path("latin")));
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    const Outcome outcome = Run({QStringLiteral("--run"), QStringLiteral("--settings"), settings_,
                                 QStringLiteral("--yes"), QStringLiteral("--json"),
                                 QStringLiteral("--dir"), Path("t/sub"), QStringLiteral("--dir"),
                                 Path("locked"), QStringLiteral("--dir"), Path("latin")});
    EXPECT_EQ(outcome.Status, 1);
    QStringList lines = outcome.Out.split('\n');
    ASSERT_EQ(lines.takeLast(), QString());
    std::vector<QJsonObject> objects;
    for (const QString& line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.push_back(document.object());
    }
    ASSERT_EQ(objects.size(), 5u) << outcome.Out.toStdString();
    const auto expectMatch = [](const QJsonObject& o, const QString& path, int size,
                                const char* outcome, int error) {
        EXPECT_EQ(o.value("type").toString(), QStringLiteral("match"));
        EXPECT_EQ(o.value("path").toString(), path);  // the real name, line break and all
        EXPECT_EQ(o.value("size").toInt(-1), size);
        EXPECT_EQ(o.value("outcome").toString(), QString::fromLatin1(outcome));
        EXPECT_EQ(o.value("error").toInt(-1), error);
    };
    expectMatch(objects[0], Path("t/sub/x.tmp"), 0, "deleted", 0);
    expectMatch(objects[1], Path("t/sub/deep/bad\nname.bak"), 1, "deleted", 0);
    expectMatch(objects[2], Path("locked/ro.bak"), 2, "failed", 5);
    EXPECT_FALSE(objects[2].contains(QStringLiteral("escaped")));
    expectMatch(objects[3], Path("latin") + QStringLiteral("/\\xE9t\\xE9.bak"), 3, "deleted", 0);
    EXPECT_TRUE(objects[3].value("escaped").toBool());
    struct stat st {};
    EXPECT_NE(::lstat(latin1.constData(), &st), 0);
    const QJsonObject& totals = objects[4];
    EXPECT_EQ(totals.value("type").toString(), QStringLiteral("totals"));
    EXPECT_EQ(totals.value("files_found").toInt(), 4);
    EXPECT_EQ(totals.value("files_deleted").toInt(), 3);
    EXPECT_EQ(totals.value("bytes_deleted").toInt(), 4);
    EXPECT_EQ(totals.value("failed").toInt(), 1);
    EXPECT_FALSE(totals.value("cancelled").toBool(true));
    EXPECT_FALSE(totals.value("dry_run").toBool(true));

    // A dry run foresees a failure; it does not report one that happened.
    const Outcome dry = Run({QStringLiteral("--run"), QStringLiteral("--settings"), settings_,
                             QStringLiteral("--dry-run"), QStringLiteral("--json"),
                             QStringLiteral("--dir"), Path("locked")});
    EXPECT_EQ(dry.Status, 1);
    const QString lockedPath =
        QString::fromUtf8(
            QJsonDocument(QJsonArray{Path("locked/ro.bak")}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    EXPECT_EQ(dry.Out, QStringLiteral(
                           R"({"error":5,"outcome":"would fail","path":%1,"size":2,"type":"match"})"
                           "\n"
                           R"({"bytes_deleted":0,"bytes_to_be_deleted":0,"cancelled":false,)"
                           R"("dry_run":true,"failed":1,"files_deleted":0,"files_found":1,)"
                           R"("files_to_be_deleted":0,"trash":false,"type":"totals"})"
                           "\n")
                           .arg(lockedPath));
}

// A file on a file system with no usable trash (its top directory's
// .Trash-0 is a file) stays where it is, reported as such, not as a failure
// of its own. In a mount of the test's own.
TEST_F(CommandLineRun, JsonSaysWhenAFileHasNoTrash) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
    const QString mount = Path("mnt");
    ASSERT_TRUE(QDir().mkpath(mount));
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home_.path()));
    process.start(
        QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("bash"), QStringLiteral("-c"),
         QStringLiteral(R"(mount --make-rprivate / && mount -t tmpfs none "$1" || exit 77
                           mkdir "$1/t" && echo x > "$1/t/a.bak" && : > "$1/.Trash-0" || exit 77
                           "${@:2}"; status=$?; ls "$1/t"; exit $status)"),
         QStringLiteral("bash"), mount, QStringLiteral(TIDORA_PROGRAM), QStringLiteral("--run"),
         QStringLiteral("--yes"), QStringLiteral("--trash"), QStringLiteral("--json"),
         QStringLiteral("--settings"), settings_, QStringLiteral("--dir"), mount + "/t",
         QStringLiteral("--pattern"), QStringLiteral("*.bak")});
    ASSERT_TRUE(process.waitForFinished(60000));
    if (process.exitCode() == 77) GTEST_SKIP() << "no private mount here";
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QJsonObject match = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(match.value("outcome").toString(), QStringLiteral("no trash"));
    EXPECT_EQ(match.value("error").toInt(0), -1);  // no system error of its own
    EXPECT_EQ(match.value("path").toString(), mount + QStringLiteral("/t/a.bak"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object().value("files_deleted").toInt(-1),
              0);
    EXPECT_EQ(lines[2], QStringLiteral("a.bak"));  // still there
}

TEST_F(CommandLineRun, SavedFiltersHoldAndTheCommandLineNarrowsThem) {
    QFile file(settings_);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n[Filters]\nMinSize=2\nMinSizeUnit=Bytes\n");
    file.close();
    const Outcome outcome =
        Run({QStringLiteral("--run"), QStringLiteral("--settings"), settings_,
             QStringLiteral("--dry-run"), QStringLiteral("--dir"), QStringLiteral("t/sub"),
             QStringLiteral("--pattern"), QStringLiteral("*.*"), QStringLiteral("--max-size"),
             QStringLiteral("5")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err.toStdString();
    EXPECT_EQ(outcome.Out, Path("t/sub/keep.doc") +
                               QStringLiteral("  :  WOULD BE DELETED   ( 4 Bytes )\n") +
                               DryTotals("1", "1", "4"));
}

// A saved directory with doubled or trailing separators names its files as
// the walk reaches them, one separator between each part.
TEST_F(CommandLineRun, TheSavedDirectoryIsWalkedUnderItsPlainName) {
    WriteSettings(QStringLiteral("ConfirmDelete=0\nLastDirectory=") + root_ +
                  QStringLiteral("//sub///"));
    const Outcome outcome =
        Run({QStringLiteral("--run"), QStringLiteral("--settings"), settings_,
             QStringLiteral("--dry-run"), QStringLiteral("--pattern"), QStringLiteral("*.doc")});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err.toStdString();
    EXPECT_EQ(outcome.Out,
              root_ + QStringLiteral("/sub/keep.doc  :  WOULD BE DELETED   ( 4 Bytes )\n") +
                  DryTotals("1", "1", "4"));
}

// The user's own trash, as file managers show it: the file and its info, and
// the record the window's Undo last cleanup reads. Asked for on the command
// line, or by a profile saved with the window's Move to trash.
TEST_F(CommandLineRun, TrashMovesMatchesIntoTheUsersTrash) {
    const QString trashOn = QStringLiteral("IncludeSubdirs=1\nConfirmDelete=0\nMoveToTrash=1\n");
    const QStringList ways[] = {{QStringLiteral("--yes"), QStringLiteral("--trash")},
                                {QStringLiteral("--settings"), settings_}};
    for (const QStringList& way : ways) {
        SCOPED_TRACE(way.join(' ').toStdString());
        MakeTree();
        QDir(home_.path()).removeRecursively();
        QDir().mkpath(home_.path());
        WriteSettings(trashOn);
        const Outcome outcome =
            Run(QStringList{QStringLiteral("--run"), QStringLiteral("--dir"), Path("t/sub"),
                            QStringLiteral("--pattern"), QStringLiteral("*.doc")} +
                way);
        EXPECT_EQ(outcome.Status, 0) << outcome.Err.toStdString();
        EXPECT_EQ(outcome.Out,
                  Path("t/sub/keep.doc") + QStringLiteral("  :  TRASH   ( 4 Bytes )\n\n"
                                                          "Files found          :          1\n"
                                                          "Files moved to trash :          1\n"
                                                          "Bytes moved to trash :          4\n"));
        std::set<QString> left = before_;
        left.erase(QStringLiteral("t/sub/keep.doc"));
        EXPECT_EQ(FilesUnder(tree_.path()), left);
        const QString trash = home_.path() + QStringLiteral("/.local/share/Trash");
        QFile moved(trash + QStringLiteral("/files/keep.doc"));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), QByteArray("keep"));
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/keep.doc.trashinfo")));
        QFile record(home_.path() + QStringLiteral("/.local/state/tidora/last-cleanup"));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_TRUE(record.readAll().contains(QFile::encodeName(Path("t/sub/keep.doc"))));
    }
}

// Refused before anything is touched: a clear message, status 2, no output
// on standard output, every file still there.
TEST_F(CommandLineRun, BadUsageIsRefusedAndDeletesNothing) {
    const QString noSuchSettings = tree_.path() + QStringLiteral("/none.ini");
    struct Case {
        QStringList Args;
        QString Options;  // the settings' [Options] when not the fixture's
        QString Message;
    };
    const QString yes = QStringLiteral("--yes");
    const QString run = QStringLiteral("--run");
    const QString with = QStringLiteral("--settings=") + settings_;
    const std::vector<Case> cases = {
        {{run, with, yes, QStringLiteral("--frobnicate")}, {}, "Unknown option 'frobnicate'"},
        {{run, with, yes, QStringLiteral("--dir"), QStringLiteral("t/sub"), QStringLiteral("--dir"),
          QStringLiteral("missing")},
         {},
         "no such directory: missing"},
        {{run, with, yes, QStringLiteral("--dir"), QStringLiteral("link")},
         {},
         "link is a symbolic link, which is never followed: give the directory it leads to"},
        // The first run, before the window ever saved settings: what it needs.
        {{run, QStringLiteral("--dir"), root_, QStringLiteral("--pattern"),
          QStringLiteral("*.bak")},
         {},
         "tidora: there is no settings file yet (" + home_.path() +
             "/.config/tidora/Tidora.INI): save one from Tidora's window, or name it with "
             "--settings; without one, give --dir and --pattern for what to clean, and --yes to "
             "delete without asking (or --dry-run to see what would be deleted)\n"},
        {{run, QStringLiteral("--settings"), noSuchSettings, yes},
         {},
         "cannot read the settings file"},
        {{run, QStringLiteral("--settings"), tree_.path(), yes},
         {},
         "cannot read the settings file"},
        {{run, with}, {}, "give --yes"},
        {{run, with, yes, QStringLiteral("--all-drives")},
         QStringLiteral("ConfirmDelete=0\nAllDrives=1\nLastDirectory=") + root_,
         "the settings choose neither local hard disks"},
        {{run, with, yes, QStringLiteral("--all-drives"), QStringLiteral("--dir"), root_},
         {},
         "--all-drives and --dir exclude each other"},
        {{run, with},
         QStringLiteral("ConfirmDelete=0\nReviewMatches=1\nLastDirectory=") + root_,
         "(ReviewMatches=1)"},
        {{run, with, yes},
         QStringLiteral("ConfirmDelete=0\nAllDrives=1\nLokalHarddisks=1\nLastDirectory=") + root_,
         "give --all-drives"},
        {{run, with, yes},
         QStringLiteral("ConfirmDelete=0\nLastDirectory=") + root_ + "/gone",
         "tidora: the saved directory " + root_ + "/gone does not exist\n"},
        // Relative to wherever the run happens to start: never walked.
        {{run, with, yes},
         QStringLiteral("ConfirmDelete=0\nLastDirectory=t"),
         "tidora: the saved directory t is not a full path: give one in LastDirectory, or --dir\n"},
        {{run, with, yes}, QStringLiteral("ConfirmDelete=0"), "no directory"},
        {{with, yes, QStringLiteral("--dir"), root_}, {}, "nothing to do"},
        // A reason other than "missing" is given as the system words it.
        {{run, with, yes, QStringLiteral("--dir"), QString(300, 'n')},
         {},
         "tidora: " + tree_.path() + '/' + QString(300, 'n') + ": File name too long\n"},
        // Protected, a target would be walked without a match and without a word.
        {{run, with, yes, QStringLiteral("--dir"), QStringLiteral("t/sub/deep"),
          QStringLiteral("--protect"), QStringLiteral("sub")},
         {},
         "tidora: the directory " + root_ +
             "/sub/deep lies within a protected directory: nothing would be done in it\n"},
        {{run, with, yes, QStringLiteral("--older-than"), QStringLiteral("a month")},
         {},
         "--older-than: not a number of days"},
        {{run, with, yes, QStringLiteral("--min-size"), QStringLiteral("10Q")}, {}, "not a size"},
        {{run, with, yes, QStringLiteral("--min-size"), QStringLiteral("2K"),
          QStringLiteral("--max-size"), QStringLiteral("1K")},
         {},
         "no file can be at least 2 KB and at most 1 KB"},
        {{run, with, yes, QStringLiteral("--protect"), QStringLiteral("t/missing")},
         {},
         "--protect: no such directory: t/missing"},
        {{run, with, yes, QStringLiteral("stray")}, {}, "unexpected argument: stray"},
        // Walked twice, a dry run would count the same matches twice.
        {{run, with, yes, QStringLiteral("--dry-run"), QStringLiteral("--dir"), QStringLiteral("t"),
          QStringLiteral("--dir"), QStringLiteral("link/sub")},
         {},
         "/link/sub lies within "},
        {{run, with, yes, QStringLiteral("--dir"), QStringLiteral("t/sub"), QStringLiteral("--dir"),
          QStringLiteral("t/sub/../sub")},
         {},
         "is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString() + " / " + c.Options.toStdString());
        if (!c.Options.isEmpty()) WriteSettings(c.Options);
        const Outcome outcome = Run(c.Args);
        EXPECT_EQ(outcome.Status, 2);
        EXPECT_TRUE(outcome.Err.startsWith(QStringLiteral("tidora: ")));
        EXPECT_TRUE(outcome.Err.contains(c.Message)) << outcome.Err.toStdString();
        EXPECT_EQ(outcome.Out, QString());
        EXPECT_EQ(FilesUnder(tree_.path()), before_);
        if (!c.Options.isEmpty()) MakeTree();
    }
}

// The settings are read once, and every step works from that one text. Of
// a file longer than the reading limit the line the limit cuts through is
// dropped; a second read that saw that line cut short (the saved directory's
// parent) and a third without it (no directory: the root) once made a run
// over the root of the drive.
TEST_F(CommandLineRun, SettingsAreReadOnceAndAMissingDirectoryIsNeverADefault) {
    constexpr int kLimit = 4 * 1024 * 1024;
    QByteArray text = "[Options]\nConfirmDelete=0\n";
    const QByteArray dirLine = "LastDirectory=" + QFile::encodeName(root_);
    while (text.size() < kLimit - dirLine.size() - 1000) text += ';' + QByteArray(998, 'x') + '\n';
    text += ';' + QByteArray(kLimit - dirLine.size() - text.size() - 2, 'x') + '\n';
    text += dirLine + "/sub\n";
    ASSERT_EQ(text.indexOf("LastDirectory"), kLimit - dirLine.size());
    WriteFile(settings_, text);
    before_ = FilesUnder(tree_.path());
    const Outcome outcome = Run({QStringLiteral("--run"), QStringLiteral("--settings"), settings_,
                                 QStringLiteral("--dry-run"), QStringLiteral("--pattern"),
                                 QStringLiteral("nightly.ini")});
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_EQ(
        outcome.Err,
        QStringLiteral("tidora: no directory: the settings hold none, and no --dir was given\n"));
    EXPECT_EQ(outcome.Out, QString());
    EXPECT_EQ(FilesUnder(tree_.path()), before_);
}

// 30,000 empty files in 100 directories: a run long enough to be interrupted.
std::vector<QString> MakeLargeTree(const QString& root) {
    std::vector<QString> files;
    for (int d = 0; d < 100; ++d) {
        const QString dir = root + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < 300; ++f) {
            files.push_back(dir + QStringLiteral("/f%1.tmp").arg(f));
            // Opening for writing creates the file, and the temporary QFile closes it at the end
            // of the statement, so no descriptors pile up over 30,000 files.
            QFile(files.back()).open(QIODevice::WriteOnly);
        }
    }
    return files;
}

// Ctrl-C in the middle of a large tree: the run stops, every deleted file was
// printed, every file not printed is still there, and the totals agree.
// SIGTERM, as systemd sends it to stop a service, stops the run the same way.
// A reader that falls behind leaves the run waiting in a write when the
// signal comes: that line is written all the same.
TEST(CommandLineLargeTree, InterruptStopsTheRunAndEveryDeletionIsPrinted) {
    for (const auto& [signal, readerStalls] :
         {std::pair{SIGINT, false}, std::pair{SIGTERM, false}, std::pair{SIGINT, true}}) {
        SCOPED_TRACE(std::to_string(signal) + (readerStalls ? ", the reader stalls" : ""));
        QTemporaryDir home;
        QTemporaryDir tree;
        const std::vector<QString> files = MakeLargeTree(tree.path());
        ASSERT_TRUE(QFileInfo::exists(files.back()));
        QProcess process;
        process.setProcessEnvironment(BareEnvironment(home.path()));
        const QStringList run = {QStringLiteral(TIDORA_PROGRAM),
                                 QStringLiteral("--run"),
                                 QStringLiteral("--yes"),
                                 QStringLiteral("--dir"),
                                 tree.path(),
                                 QStringLiteral("--pattern"),
                                 QStringLiteral("*.TMP")};
        QByteArray out;
        if (readerStalls) {
            // The output goes to a fifo that is not read for half a second:
            // it fills, and the run waits in a write when the signal comes.
            process.start(QStringLiteral("bash"),
                          QStringList{QStringLiteral("-c"),
                                      QStringLiteral(R"(mkfifo "$1/out"; "${@:2}" > "$1/out" &
                                          pid=$!; exec 3< "$1/out"; sleep 0.5; kill -s INT $pid
                                          cat <&3; wait $pid)"),
                                      QStringLiteral("bash"), home.path()} +
                              run);
        } else {
            process.start(run.front(), run.mid(1));
            while (!out.contains('\n')) {
                ASSERT_TRUE(process.waitForReadyRead(30000)) << "no line before the run ended";
                out += process.readAllStandardOutput();
            }
            ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        }
        ASSERT_TRUE(process.waitForFinished(30000));
        out += process.readAllStandardOutput();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);  // 130 for SIGINT, 143 for SIGTERM
        // (bash may add a word of its own about the locale.)
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(
            err.endsWith(QStringLiteral("\ntidora: cancelled: nothing more was deleted\n")) ||
            err == QStringLiteral("tidora: cancelled: nothing more was deleted\n"))
            << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("standard output"))) << err.toStdString();

        QSet<QString> printed;
        QString deletedTotal;
        for (const QString& line : QString::fromUtf8(out).split('\n')) {
            if (line.endsWith(QStringLiteral("  :  OK   ( 0 Bytes )")))
                printed.insert(line.section(QStringLiteral("  :  "), 0, 0));
            else if (line.startsWith(kTotalsHeads[1]))
                deletedTotal = line.mid(kTotalsHeads[1].size()).trimmed();
        }
        int left = 0;
        std::vector<QString> wrong;  // deleted without a line, or printed and still there
        for (const QString& file : files) {
            const bool exists = QFileInfo::exists(file);
            left += exists ? 1 : 0;
            if (exists == printed.contains(file)) wrong.push_back(file);
        }
        EXPECT_TRUE(wrong.empty())
            << wrong.size() << " files, first " << wrong.front().toStdString();
        EXPECT_GT(left, 0) << "the run ended before the signal";
        EXPECT_EQ(deletedTotal, QLocale(QStringLiteral("en_US")).toString(printed.size()));
    }
}

// Started with nearly every file descriptor taken (60 of 64 inherited), the
// run cannot open the directories below the first level: their matches stay
// where they are, and the run says so and does not report success.
TEST(CommandLineLargeTree, DirectoriesLeftForWantOfDescriptorsAreNoSuccess) {
    QTemporaryDir home;
    QTemporaryDir tree;
    for (int a = 0; a < 30; ++a) {
        QString dir = tree.path() + QStringLiteral("/a%1").arg(a);
        for (int level = 0; level < 12; ++level) dir += QStringLiteral("/l%1").arg(level);
        WriteFile(dir + QStringLiteral("/x.tmp"), "");
    }
    WriteFile(home.path() + QStringLiteral("/empty.ini"), "");
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home.path()));
    process.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral(R"(for fd in $(seq 3 62); do eval "exec $fd</dev/null"; done
                                     ulimit -n 64; exec "$@")"),
                   QStringLiteral("bash"), QStringLiteral(TIDORA_PROGRAM), QStringLiteral("--run"),
                   QStringLiteral("--dry-run"), QStringLiteral("--settings"),
                   home.path() + QStringLiteral("/empty.ini"), QStringLiteral("--dir"), tree.path(),
                   QStringLiteral("--pattern"), QStringLiteral("*.tmp")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.endsWith(
        QStringLiteral("tidora: 30 directories could not be opened: too many open files\n")))
        << err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(process.readAllStandardOutput())
            .endsWith(DryTotals(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"))));
}

// A target that is replaced while an earlier one is walked is not cleaned,
// and the run does not end as a success.
TEST(CommandLineLargeTree, ATargetReplacedDuringTheRunIsRefusedWithStatusOne) {
    QTemporaryDir home;
    QTemporaryDir tree;
    MakeLargeTree(tree.path() + QStringLiteral("/big"));
    const QString second = tree.path() + QStringLiteral("/second");
    WriteFile(second + QStringLiteral("/x.tmp"), "");
    WriteFile(home.path() + QStringLiteral("/empty.ini"), "");
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home.path()));
    process.start(
        QStringLiteral(TIDORA_PROGRAM),
        {QStringLiteral("--run"), QStringLiteral("--dry-run"), QStringLiteral("--settings"),
         home.path() + QStringLiteral("/empty.ini"), QStringLiteral("--dir"),
         tree.path() + QStringLiteral("/big"), QStringLiteral("--dir"), second,
         QStringLiteral("--pattern"), QStringLiteral("*.TMP")});
    QByteArray out;
    while (!out.contains('\n')) {
        ASSERT_TRUE(process.waitForReadyRead(30000)) << "no line before the run ended";
        out += process.readAllStandardOutput();
    }
    ASSERT_TRUE(QDir().rename(second, tree.path() + QStringLiteral("/moved")));
    WriteFile(second + QStringLiteral("/x.tmp"), "");
    ASSERT_TRUE(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(
        QString::fromUtf8(process.readAllStandardError()),
        QStringLiteral("tidora: the directory ") + second +
            QStringLiteral(" was moved or replaced since the start: nothing was deleted in it\n"));
    EXPECT_FALSE(out.contains("x.tmp"));
}

// A reader that goes away (tidora --run | head -1): the run stops at the next
// line it cannot write, with a message and status 1, instead of deleting on
// unseen or dying of SIGPIPE.
TEST(CommandLineLargeTree, AClosedOutputStopsTheRun) {
    QTemporaryDir home;
    QTemporaryDir tree;
    const std::vector<QString> files = MakeLargeTree(tree.path());
    // bash takes the first argument after the script as $0, hence the second "bash" below. The
    // program and its options become "$@", which passes them on unchanged, so the shell does not
    // expand *.TMP.
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home.path()));
    // The status is tidora's, not head's.
    process.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral(R"("$@" | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}")"),
                   QStringLiteral("bash"), QStringLiteral(TIDORA_PROGRAM), QStringLiteral("--run"),
                   QStringLiteral("--yes"), QStringLiteral("--dir"), tree.path(),
                   QStringLiteral("--pattern"), QStringLiteral("*.TMP")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // This code is what rules out a death by SIGPIPE: PIPESTATUS would then give 128 + 13 = 141,
    // while bash itself would still exit normally.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains(QStringLiteral("standard output cannot be written")));
    int left = 0;
    for (const QString& file : files) left += QFileInfo::exists(file) ? 1 : 0;
    // Files must be left over, otherwise the run went on to the end after its reader had gone.
    EXPECT_GT(left, 0);
}

// Progress belongs on a terminal: with standard error on one (script gives it
// a pseudo-terminal) the count of directories shows there, one line drawn
// over and over, and standard output, a file here, holds the log lines only.
TEST(CommandLineLargeTree, ProgressShowsOnATerminalOnly) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) GTEST_SKIP() << "script is not installed";
    QTemporaryDir home;
    QTemporaryDir tree;
    // The files go into a subdirectory, so that out.txt and the typescript beside it lie outside
    // the walked tree.
    MakeLargeTree(tree.path() + QStringLiteral("/big"));
    const QString out = tree.path() + QStringLiteral("/out.txt");
    const QString typescript = tree.path() + QStringLiteral("/typescript");
    QProcess process;
    process.setProcessEnvironment(BareEnvironment(home.path()));
    // The redirection is inside the command, so standard output goes to the file and standard
    // error stays on the pseudo-terminal, which script records in the typescript. The e in -qec
    // makes script return the exit status of the command, which is checked below.
    process.start(script,
                  {QStringLiteral("-qec"),
                   QStringLiteral("'%1' --run --dry-run --dir '%2' --pattern '*.TMP' > '%3'")
                       .arg(QStringLiteral(TIDORA_PROGRAM), tree.path() + "/big", out),
                   typescript});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    QFile terminal(typescript);
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly));
    const QByteArray shown = terminal.readAll();
    // A carriage return goes back to the start of the line and the escape sequence clears it,
    // which is how one line is drawn over and over.
    EXPECT_TRUE(shown.contains("\r\x1b[K")) << shown.left(300).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d+ (of \\d+ )?directories"))
                    .match(QString::fromUtf8(shown))
                    .hasMatch());
    QFile log(out);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_FALSE(lines.contains("directories"));
    EXPECT_FALSE(lines.contains('\r'));
    // One line for each of the 30,000 files, and four line breaks for the totals: the empty line
    // and the three lines of numbers.
    EXPECT_EQ(lines.count('\n'), 30000 + 4);
}

}  // namespace
