// The review window with a million matches: what the list of matches and
// the table cost in memory, and how long it takes to open the window, sort
// each column both ways, filter, check and uncheck everything shown, and
// scroll to the end and paint.
//
//   QT_QPA_PLATFORM=offscreen bench_review_model [--matches N]
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/disposal/Review.h"
#include "ui/ReviewModel.h"
#include "ui/ReviewWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Resident memory of the process in MiB.
double ResidentMiB() {
    // The second field of statm is the resident page count. If the file can't be read, both
    // numbers stay 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // Pages are counted as 4096 bytes: 25,600 resident pages give 100.0.
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Matches shaped like a real tree's: 100 files a directory, paths of four to
// six components below a home directory, sizes and times spread out.
void Fill(tidora::ReviewList& list, size_t matches) {
    static const char* const words[] = {"report", "data",  "img",  "notes", "build", "cache",
                                        "main",   "setup", "file", "copy",  "draft", "Mail"};
    list.Roots.push_back("/home/user");
    // Rounded up, so a last, partly filled directory gets its entry too: 250 matches need 3
    // directories, 0 need none.
    const size_t dirs = (matches + 99) / 100;
    for (size_t d = 0; d < dirs; ++d) {
        tidora::ReviewDirectory dir;
        // Seeded from the index alone, so that every run builds the same tree. The products wrap
        // around, which is well defined for unsigned numbers.
        uint64_t h = (d + 1) * 0x9e3779b97f4a7c15ULL;
        // 3 to 5 directories; the file name makes the fourth to sixth component.
        const int depth = 3 + static_cast<int>(h % 3);
        dir.Path = "/home/user";
        for (int i = 0; i < depth; ++i) {
            // One step of a linear congruential generator. Its low bits repeat after short
            // periods, so the word and the number below are taken from bit 33 and bit 40 upwards.
            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
            // The last component carries d, which keeps the paths distinct; those above it are
            // numbered 0 to 19, so their names recur across the tree.
            std::string component = std::string(words[(h >> 33) % 12]) + "_" +
                                    std::to_string(i == depth - 1 ? d : (h >> 40) % 20);
            dir.Path += "/" + component;
            dir.Components.push_back(component);
        }
        dir.Id = d + 1;
        list.Dirs.push_back(std::move(dir));
    }
    // One entry serves all matches: only size, time and id change from one to the next.
    tidora::DirectoryEntry details;
    for (size_t i = 0; i < matches; ++i) {
        uint64_t h = (i + 7) * 0xd1b54a32d192ed03ULL;
        details.Size = static_cast<int64_t>(h % 5000000);
        details.ModifiedTime =
            1'600'000'000'000'000'000LL + static_cast<int64_t>(h % 100'000'000'000'000'000ULL);
        details.Id = i + 1;
        char name[48];
        // For i = 25 this is words[1] and six digits: "data000025.bak". The longest word with a
        // 20-digit number still fits in the 48 bytes.
        std::snprintf(name, sizeof name, "%s%06zu.bak", words[i % 12], i);
        // The directory is given by its index in Dirs, so Dirs must be filled first: match 250
        // belongs to index 2.
        list.AddMatch(static_cast<uint32_t>(i / 100), name, details);
    }
}

}  // namespace

int main(int argc, char** argv) {
    size_t matches = 1000000;
    // Stops one short of the end because the option needs a value after it; a trailing --matches
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--matches") == 0)
            matches = std::strtoull(argv[i + 1], nullptr, 10);
    QApplication app(argc, argv);

    // Read once the application object exists, so that what Qt takes at startup isn't charged to
    // the list.
    const double baseMiB = ResidentMiB();
    auto start = Clock::now();
    tidora::ReviewList list;
    Fill(list, matches);
    std::printf("matches                      %zu in %zu directories\n", list.Matches.size(),
                list.Dirs.size());
    std::printf("list built                   %8.1f ms, %6.1f MiB counted, %6.1f MiB resident\n",
                Ms(start), static_cast<double>(list.MemoryBytes()) / (1024.0 * 1024.0),
                ResidentMiB() - baseMiB);

    const double listMiB = ResidentMiB();
    start = Clock::now();
    auto* window = new tidora::TfrmReview(list, false, [](int64_t value) {
        return QLocale(QLocale::English).toString(static_cast<qlonglong>(value));
    });
    window->show();
    // show() leaves the painting to the event loop; handling the pending events here brings the
    // first paint into the measured time.
    QApplication::processEvents();
    std::printf("window open and painted      %8.1f ms, %6.1f MiB more resident\n", Ms(start),
                ResidentMiB() - listMiB);

    tidora::ReviewModel* model = window->Model();
    for (int column = 0; column < tidora::ReviewModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            start = Clock::now();
            // Each sort starts from the order the one before it left, so descending is timed on
            // rows already sorted ascending.
            window->tvMatches->sortByColumn(column, order);
            QApplication::processEvents();
            std::printf("sort %-8s %-10s       %8.1f ms\n",
                        model->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                            .toString()
                            .toUtf8()
                            .constData(),
                        order == Qt::AscendingOrder ? "ascending" : "descending", Ms(start));
        }
    }
    start = Clock::now();
    // Only directory components have a word followed by an underscore; file names run straight on
    // into their digits.
    model->SetFilter(QStringLiteral("/notes_"));
    QApplication::processEvents();
    std::printf("filter /notes_ (%7d rows) %8.1f ms\n", model->rowCount(), Ms(start));
    start = Clock::now();
    model->SetFilter(QStringLiteral("mail000123"));
    QApplication::processEvents();
    std::printf("filter a name  (%7d rows) %8.1f ms\n", model->rowCount(), Ms(start));
    start = Clock::now();
    model->SetFilter(QString());
    QApplication::processEvents();
    std::printf("filter cleared (%7d rows) %8.1f ms\n", model->rowCount(), Ms(start));
    start = Clock::now();
    // The filter was cleared above, so this and the next step work on the unfiltered list.
    model->CheckShown(false);
    QApplication::processEvents();
    std::printf("select none                  %8.1f ms\n", Ms(start));
    start = Clock::now();
    model->CheckShown(true);
    QApplication::processEvents();
    std::printf("select all                   %8.1f ms\n", Ms(start));
    QScrollBar* bar = window->tvMatches->verticalScrollBar();
    start = Clock::now();
    bar->setValue(bar->maximum());
    // repaint() paints at once, without waiting for the event loop, so the time includes the
    // drawing.
    window->tvMatches->viewport()->repaint();
    std::printf("scroll to the end and paint  %8.1f ms\n", Ms(start));
    start = Clock::now();
    bar->setValue(bar->maximum() / 2);
    window->tvMatches->viewport()->repaint();
    std::printf("scroll to the middle, paint  %8.1f ms\n", Ms(start));
    std::printf("resident in all              %8.1f MiB (list and window %6.1f MiB)\n",
                ResidentMiB(), ResidentMiB() - baseMiB);
    // Deleted by hand because a widget must go before the QApplication, which is destroyed on
    // return, as is the list the window was given.
    delete window;
    return 0;
}
