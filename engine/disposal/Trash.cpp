/*
 * Moves matching files into the trash and keeps a text record of them, from which the moves can
 * later be undone. MoveMatchToTrash hands TrashCan::Move a notice that appends the file's line to
 * the record before the move, so a line may name a file that never arrived, but a moved file has
 * its line whenever a record is kept. UndoRecordWriter writes a run line, file lines and an end
 * line under a shared lock, starting at the first Add. ParseTrashRecord and ReadTrashRecord read
 * them back through the same line parser, which counts damaged lines and goes on.
 */
#include "engine/disposal/Trash.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "engine/disposal/Disposal.h"
#include "engine/run/EngineState.h"

namespace tidora {

namespace {

// Lines written since the record was last flushed to disk.
constexpr size_t kRecordSyncEvery = 1024;
// An unfinished run's last lines that may name a move a kill cut short:
// one per thread that moves files, and more.
constexpr size_t kLastLinesOfAKilledRun = 64;

// Plain ASCII ranges, so the answer does not depend on the locale. "/" is not among them:
// PercentEncodePath lets it through itself.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
           c == ')';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text must be the number: "12x" stops before the end and fails, as do an empty text, a
// leading space or plus, a value too large for T, and "-1" for an unsigned T.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

Outcome MoveMatchToTrash(TrashRun& run, const EngineState& state, const Directory& dir,
                         const DirectoryEntry& entry) {
    // The trash keeps the file as it is, protection included: a read-only
    // file goes only where a deletion would have cleared it, and keeps its
    // bit there, so that putting it back gives the same file.
    if ((entry.Attributes & faReadOnly) != 0 && !MayClearProtection(state, entry))
        return Outcome::FromError(kErrorAccessDenied);
    if ((entry.Attributes & faDirectory) != 0) return Outcome::FromError(kErrorAccessDenied);
    TrashedFile moved;
    // The notice takes run.Mutex itself, and a std::mutex cannot be locked twice by one thread, so
    // Move must be called without holding it. A nonzero code from the notice stops the move, so no
    // file goes into the trash that the record failed to take.
    const Outcome outcome = run.Can.Move(dir, entry, moved, [&run](const TrashedFile& file) {
        std::lock_guard<std::mutex> lock(run.Mutex);
        return run.Record.Add(file) ? 0 : run.Record.Error();
    });
    // Only finished moves are listed here; the line of a move that failed stays in the record.
    if (outcome.IsDone()) {
        std::lock_guard<std::mutex> lock(run.Mutex);
        run.Moved.push_back(std::move(moved));
    }
    return outcome;
}

// Holds its own line break. std::getline strips that, so the readers that use it compare line +
// '\n'.
const std::string_view kTrashRecordHeader = "Tidora undo record 2\n";

std::string TrashRecordRunLine(std::string_view runId, int64_t started) {
    return "run\t" + std::string(runId) + '\t' + std::to_string(started) + '\n';
}

// The fields encoded, so that no tab or line break of a name can split them.
std::string TrashRecordFileLine(std::string_view runId, const TrashedFile& file) {
    std::string line = "file\t";
    line += runId;
    for (const std::string* text : {&file.OriginalPath, &file.Trash, &file.Name}) {
        line.push_back('\t');
        line += PercentEncodePath(*text);
    }
    // With these five numbers a line has ten fields, in the order ParseFileFields reads them by
    // index. A negative size would be written as a huge unsigned number, which does not fit
    // int64_t when read back and makes the line damaged.
    for (const uint64_t number :
         {file.Device, file.Id, static_cast<uint64_t>(file.Size), file.DirDevice, file.DirId}) {
        line.push_back('\t');
        line += std::to_string(number);
    }
    line.push_back('\n');
    return line;
}

std::string TrashRecordEndLine(std::string_view runId) {
    return "end\t" + std::string(runId) + '\n';
}

namespace {

// The views point into line, which must outlive them. n tabs give n + 1 fields, empty ones
// included, so even an empty line has a fields[0].
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// The caller has checked that there are ten fields. On false, file may be partly filled and must
// not be used.
bool ParseFileFields(const std::vector<std::string_view>& fields, TrashedFile& file) {
    file.OriginalPath = PercentDecode(fields[2]);
    file.Trash = PercentDecode(fields[3]);
    file.Name = PercentDecode(fields[4]);
    return !file.OriginalPath.empty() && !file.Name.empty() &&
           ParseNumber(fields[5], file.Device) && ParseNumber(fields[6], file.Id) &&
           ParseNumber(fields[7], file.Size) && file.Size >= 0 &&
           ParseNumber(fields[8], file.DirDevice) && ParseNumber(fields[9], file.DirId);
}

// Run stands for a run's end as well as its beginning: both change only the record and bring no
// file.
enum class LineKind { Damaged, Run, File };

// One line of the record: a run's beginning or end goes into record, a
// file into file.
LineKind ParseRecordLine(std::string_view line, TrashRecord& record, TrashedFile& file) {
    const std::vector<std::string_view> fields = SplitFields(line);
    // Searches from the newest run back. An id occurs once at most in record.Runs, because a
    // second run line with the same id is refused as damaged below.
    const auto runOf = [&record](std::string_view id) -> std::optional<size_t> {
        for (size_t i = record.Runs.size(); i-- > 0;)
            if (record.Runs[i].Id == id) return i;
        return std::nullopt;
    };
    if (fields[0] == "run" && fields.size() == 3) {
        TrashRecord::RunInfo run;
        run.Id = std::string(fields[1]);
        if (run.Id.empty() || runOf(run.Id) || !ParseNumber(fields[2], run.Started))
            return LineKind::Damaged;
        record.Runs.push_back(std::move(run));
        return LineKind::Run;
    }
    if (fields[0] == "end" && fields.size() == 2) {
        const std::optional<size_t> run = runOf(fields[1]);
        if (!run || record.Runs[*run].Finished) return LineKind::Damaged;
        record.Runs[*run].Finished = true;
        return LineKind::Run;
    }
    // A file line counts only between its run's beginning and its end. Lines of several runs may
    // be mixed, since runs can write at the same time; the id tells them apart.
    if (fields[0] != "file" || fields.size() != 10) return LineKind::Damaged;
    const std::optional<size_t> run = runOf(fields[1]);
    if (!run || record.Runs[*run].Finished || !ParseFileFields(fields, file))
        return LineKind::Damaged;
    file.Run = *run;
    return LineKind::File;
}

// FNV-1a, over the record's bytes.
void AddToFingerprint(uint64_t& fingerprint, std::string_view bytes) {
    for (const char c : bytes) {
        // Through unsigned char, so that a byte from 0x80 up is not sign-extended over the upper
        // bits of the fingerprint. The multiplication wraps modulo 2^64.
        fingerprint ^= static_cast<unsigned char>(c);
        fingerprint *= 1099511628211ull;
    }
}
constexpr uint64_t kFingerprintStart = 14695981039346656037ull;

}  // namespace

// Without the exact header no line is interpreted: a text of three other lines gives three damaged
// lines and no files. Fingerprint stays 0 here.
TrashRecord ParseTrashRecord(std::string_view text) {
    TrashRecord record;
    const bool known = text.starts_with(kTrashRecordHeader);
    if (known) text.remove_prefix(kTrashRecordHeader.size());
    while (!text.empty()) {
        const size_t lineEnd = text.find('\n');
        // A line cut short is damaged as well.
        const std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
        TrashedFile file;
        const LineKind kind = known && lineEnd != std::string_view::npos
                                  ? ParseRecordLine(line, record, file)
                                  : LineKind::Damaged;
        if (kind == LineKind::Damaged) ++record.DamagedLines;
        if (kind == LineKind::File) record.Files.push_back(std::move(file));
    }
    return record;
}

bool ReadTrashRecord(const std::string& path, TrashRecord& record,
                     const std::function<bool(TrashedFile&)>& take) {
    record = TrashRecord();
    record.Fingerprint = kFingerprintStart;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool known = false;
    bool first = true;
    while (std::getline(in, line)) {
        // getline reaches the end of the file while still returning text only when the last line
        // has no line break. That line counts as damaged, and no break is added to the
        // fingerprint, which so covers exactly the bytes read.
        const bool cutShort = in.eof();
        AddToFingerprint(record.Fingerprint, line);
        if (!cutShort) AddToFingerprint(record.Fingerprint, "\n");
        if (first) {
            first = false;
            known = !cutShort && line + '\n' == kTrashRecordHeader;
            if (known) continue;
        }
        TrashedFile file;
        const LineKind kind =
            known && !cutShort ? ParseRecordLine(line, record, file) : LineKind::Damaged;
        if (kind == LineKind::Damaged) ++record.DamagedLines;
        // After a stop the fingerprint covers only the lines up to this one, so it is no
        // fingerprint of the whole record.
        if (kind == LineKind::File && !take(file)) return true;
    }
    // The loop also ends with failbit set at a normal end of file; only badbit tells of a read
    // error.
    return !in.bad();
}

namespace {

// Unique among the runs that may write into one record at once.
std::string NewRunId() {
    std::random_device device;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t mixed =
        static_cast<uint64_t>(now.count()) ^ (static_cast<uint64_t>(device()) << 32 | device());
    char text[17];
    static constexpr char kHex[] = "0123456789abcdef";
    // Sixteen hex digits, highest first: i = 15 shifts by 60 and fills text[0]. An id therefore
    // never holds a tab and can go into a line unencoded.
    for (int i = 15; i >= 0; --i) text[15 - i] = kHex[(mixed >> (i * 4)) & 0xF];
    text[16] = '\0';
    return text;
}

int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The info files that the last lines of runs which never finished may have
// left without their files, looked at before their record goes. The record
// is read line by line: of a long one only those last lines are kept.
void CleanUpAfterKilledRuns(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line + '\n' != kTrashRecordHeader) return;
    struct Run {
        std::string Line;
        bool Finished = false;
        std::deque<std::string> Last;
    };
    std::map<std::string, Run> runs;
    while (std::getline(in, line)) {
        // Without a tab, npos + 1 wraps to 0 and id becomes the whole line; such a line matches
        // none of the prefixes below and is passed over.
        const size_t idStart = line.find('\t') + 1;
        const std::string id = line.substr(idStart, line.find('\t', idStart) - idStart);
        if (line.starts_with("run\t")) {
            runs[id].Line = line;
        } else if (line.starts_with("end\t")) {
            runs[id].Finished = true;
        } else if (line.starts_with("file\t")) {
            std::deque<std::string>& last = runs[id].Last;
            last.push_back(line);
            if (last.size() > kLastLinesOfAKilledRun) last.pop_front();
        }
    }
    TrashRestorer restorer;
    for (const auto& [id, run] : runs) {
        if (run.Finished || run.Line.empty()) continue;
        // Each unfinished run is put together again as a small record of its own, so that
        // ParseTrashRecord applies its usual checks to these lines. Check is called for what it
        // does on the way, removing an info file whose file never arrived; its answer is not
        // needed.
        std::string text = std::string(kTrashRecordHeader) + run.Line + '\n';
        for (const std::string& file : run.Last) text += file + '\n';
        for (const TrashedFile& file : ParseTrashRecord(text).Files) restorer.Check(file);
    }
}

}  // namespace

UndoRecordWriter::UndoRecordWriter(std::string path) : path_(std::move(path)) {}

UndoRecordWriter::~UndoRecordWriter() {
    Finish();
}

// The first error sticks: nothing more is written after it, so no later line is joined to one that
// was cut short. file_ must be open.
bool UndoRecordWriter::Write(const std::string& text) {
    if (error_ == 0) error_ = file_->Write(text);
    return error_ == 0;
}

// A run that finds no other one writing replaces the record; the others add
// to it.
bool UndoRecordWriter::Begin() {
    // Set before anything can fail, so that Begin is tried once only; later calls of Add find
    // error_ set and return false.
    begun_ = true;
    if (!MakeRecordDirectory(path_)) {
        error_ = kErrorFileNotFound;
        return false;
    }
    runId_ = NewRunId();
    const std::string runLine = TrashRecordRunLine(runId_, SecondsNow());
    lock_ = std::make_unique<UndoRecordLock>(path_);
    file_ = std::make_unique<AppendFile>();
    bool empty = false;
    // The order matters: the old record is examined before it is replaced, and the new one is in
    // place with header and run line before the lock is shared, so a run that joins then finds a
    // complete beginning to add to.
    if (lock_->TryAlone()) {
        CleanUpAfterKilledRuns(path_);
        error_ = ReplaceFileAtomically(path_, std::string(kTrashRecordHeader) + runLine);
        if (error_ == 0 && !lock_->Share()) error_ = kErrorSharingViolation;
        if (error_ == 0) error_ = file_->Open(path_, empty);
        return error_ == 0;
    }
    if (!lock_->Share()) {
        error_ = kErrorSharingViolation;
        return false;
    }
    error_ = file_->Open(path_, empty);
    // Open may just have made the file. Without the header, readers would count every line as
    // damaged.
    if (error_ == 0 && empty) Write(std::string(kTrashRecordHeader));
    return Write(runLine);
}

// Has no lock of its own: MoveMatchToTrash calls it under run.Mutex. With an empty path it returns
// true, so the move goes ahead unrecorded.
bool UndoRecordWriter::Add(const TrashedFile& file) {
    if (path_.empty() || finished_) return true;
    if (!begun_ && !Begin()) return false;
    if (error_ != 0 || !Write(TrashRecordFileLine(runId_, file))) return false;
    if (++unsynced_ >= kRecordSyncEvery) {
        file_->Sync();
        unsynced_ = 0;
    }
    return true;
}

// May be called more than once; the destructor calls it again. After a write error no end line is
// written, so the run stays unfinished and its last lines are checked before the record is next
// replaced.
void UndoRecordWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    if (!begun_ || !file_) return;
    if (error_ == 0) Write(TrashRecordEndLine(runId_));
    file_->Sync();
    // The file is closed before the lock goes, because another run may replace the record as soon
    // as it is free.
    file_.reset();
    lock_.reset();
}

// The lock is held from the reading to the removal, so that no run that honours it can add a line
// in between. The take function returns true throughout, since only a full reading gives a
// fingerprint to compare.
void RemoveUndoRecordIfIdle(const std::string& recordPath, uint64_t fingerprint) {
    UndoRecordLock lock(recordPath);
    if (!lock.TryAlone()) return;
    TrashRecord now;
    if (ReadTrashRecord(recordPath, now, [](TrashedFile&) { return true; }) &&
        now.Fingerprint == fingerprint)
        RemoveRecordFile(recordPath);
}

// Works byte by byte: a tab becomes %09, "%" itself %25, and a UTF-8 "é" the two groups %C3%A9.
std::string PercentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || c == '/') {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            // c is unsigned so that the shift gives an index from 0 to 15; a negative char would
            // point before the table.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters: in "%41" i + 2 is 2, below the size 3, and 4 * 16 + 1 gives
        // "A", while "%4" is copied as it stands. Decoded bytes are not looked at again, so
        // "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

}  // namespace tidora
