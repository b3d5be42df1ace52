/*
 * Keeps the title list's rows in one vector behind one mutex, for the disc load, the title list
 * screen and the batch to change and read. Each changing call takes the lock, edits rows_ (often
 * through the *Locked helpers, which expect the lock held), then hands the lock to Notify, which
 * releases it and tells the listener which rows changed. Destinations are built from the disc name
 * and title number, the output folder and the profile's extension, and made unique against the
 * file system. Size estimates come from the selected range and the current profile. The batch
 * finds rows by title number among checked rows only.
 */
#include "TitleListModel.h"

#include "TitleListRules.h"

#include <algorithm>
#include <cmath>

namespace kvc::disc {

namespace {

// The text after the last '/'; a path without a slash comes back whole, since lastIndexOf gives -1
// and mid(0) is the full string. "/out/a.mp4" gives "a.mp4".
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

constexpr double kRangeTolerance = 0.1; // seconds; the movie editor's slider is no finer

} // namespace

TitleListModel::TitleListModel(TitleListEnvironment environment) : environment_(std::move(environment)) {}

void TitleListModel::SetChangeListener(std::function<void(int, int)> listener) {
    std::lock_guard guard(mutex_);
    listener_ = std::move(listener);
}

// Notify always releases the lock, listener or not. The listener is copied first so it can run
// unlocked and call back into the model without deadlocking on the non-recursive mutex. A (0, -1)
// range from an empty list is dropped; only (-1, -1) passes with last below first.
void TitleListModel::Notify(Lock& lock, int first, int last) {
    auto listener = listener_;
    lock.unlock();
    if (listener && (last >= first || first == -1))
        listener(first, last);
}

int TitleListModel::RowCount() const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(rows_.size());
}

std::optional<TitleEntry> TitleListModel::Row(int row) const {
    std::lock_guard guard(mutex_);
    if (!Valid(row))
        return std::nullopt;
    return rows_[row];
}

std::vector<TitleEntry> TitleListModel::Rows() const {
    std::lock_guard guard(mutex_);
    return rows_;
}

int TitleListModel::SelectedRow() const {
    std::lock_guard guard(mutex_);
    return selectedRow_;
}

// An out-of-range row clears the selection to -1; no listener call, since no row text changes.
void TitleListModel::SetSelectedRow(int row) {
    std::lock_guard guard(mutex_);
    selectedRow_ = Valid(row) ? row : -1;
}

QString TitleListModel::SourcePath() const {
    std::lock_guard guard(mutex_);
    return sourcePath_;
}

void TitleListModel::Clear() {
    Lock lock(mutex_);
    rows_.clear();
    selectedRow_ = -1;
    bestRow_ = -1;
    bestChapters_ = 0;
    loadFailure_.clear();
    Notify(lock, -1, -1);
}

void TitleListModel::SetSourcePath(const QString& path) {
    std::lock_guard guard(mutex_);
    sourcePath_ = path;
}

void TitleListModel::SetLoadFailure(const QString& text) {
    std::lock_guard guard(mutex_);
    loadFailure_ = text;
}

QString TitleListModel::LoadFailure() const {
    std::lock_guard guard(mutex_);
    return loadFailure_;
}

// environment_ is const and read without the lock. An empty folder stays empty, so the destination
// is then a bare file name.
QString TitleListModel::Folder() const {
    QString folder = environment_.outputFolder ? environment_.outputFolder() : QString();
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// ".mp4" style; empty, with no lone dot, when there is no profile or it has no extension.
QString TitleListModel::ExtensionSuffix() const {
    const auto profile = environment_.currentProfile ? environment_.currentProfile() : std::nullopt;
    if (!profile || profile->ext.isEmpty())
        return {};
    return QStringLiteral(".") + profile->ext;
}

// MakeUniqueName looks at the file system while the lock is held; column 2 shows only the file
// name.
void TitleListModel::SetDestinationLocked(TitleEntry& entry, const QString& path) {
    entry.destinationPath = MakeUniqueName(path);
    entry.columnTexts[2] = FileNamePart(entry.destinationPath);
}

// With disc name "MOVIE", TitleNumber() 3, folder "/out/" and suffix ".mp4", the base is
// "MOVIE[3]" and the path "/out/MOVIE[3].mp4", or "/out/MOVIE[3]_0.mp4" if that file exists. Only
// the base name passes FileNameSafe.
void TitleListModel::BuildDestinationLocked(TitleEntry& entry) {
    entry.outputBaseName = entry.discTitle.discName + QStringLiteral("[%1]").arg(entry.TitleNumber());
    SetDestinationLocked(entry, Folder() + FileNameSafe(entry.outputBaseName) + ExtensionSuffix());
}

// Uses the selected range's length, not the title's; no profile gives 0.
void TitleListModel::EstimateLocked(TitleEntry& entry, const std::optional<ProfileFacts>& profile) {
    entry.sizeEstimate = SizeEstimate(entry.selectedEnd - entry.selectedStart, profile);
}

// Column 0 is the whole title's length, column 1 the selected range, as "00:00:00 <-> 01:30:00".
void TitleListModel::SetRangeTextsLocked(TitleEntry& entry) {
    entry.columnTexts[0] = FormatHms(entry.titleEnd - entry.titleStart);
    entry.columnTexts[1] =
        FormatHms(entry.selectedStart) + QStringLiteral(" <-> ") + FormatHms(entry.selectedEnd);
}

// The entry is filled before locking because it touches no shared state. The lock is needed only
// for the destination, which reads the folder and profile, and for the push. SourceText gets
// titleIndex + 1. The given estimate is stored as it is.
int TitleListModel::AppendTitle(DiscTitle title, int chapters, const QString& aspectName,
                                double sizeEstimate) {
    TitleEntry entry;
    entry.titleIndex = title.titleIndex;
    entry.sourceText = SourceText(title.titleIndex + 1, chapters, aspectName);
    entry.titleStart = 0.0;
    entry.titleEnd = title.durationSeconds;
    entry.selectedStart = 0.0;
    entry.selectedEnd = title.durationSeconds;
    entry.sizeEstimate = sizeEstimate;
    entry.discTitle = std::move(title);
    SetRangeTextsLocked(entry);
    entry.status = QStringLiteral("Ready");
    entry.columnTexts[3] = entry.status;
    Lock lock(mutex_);
    BuildDestinationLocked(entry);
    rows_.push_back(std::move(entry));
    const int row = static_cast<int>(rows_.size()) - 1;
    Notify(lock, row, row);
    return row;
}

// Ties keep the earlier row, so with chapters 5, 12, 12 in rows 0 to 2 only row 1 ends checked.
// While the best count is still 0, every offered row replaces it. The notified range runs from the
// smaller of the old best and this row up to this row. The first row is selected, not the best.
void TitleListModel::OfferAsBest(int row, int chapters) {
    Lock lock(mutex_);
    if (!Valid(row) || !(bestChapters_ == 0 || bestChapters_ < chapters))
        return;
    int first = row;
    if (Valid(bestRow_)) {
        rows_[bestRow_].checked = 0;
        first = std::min(first, bestRow_);
    }
    selectedRow_ = 0;
    rows_[row].checked = 1;
    bestRow_ = row;
    bestChapters_ = chapters;
    Notify(lock, first, row);
}

void TitleListModel::RedrawAll() {
    Lock lock(mutex_);
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
}

void TitleListModel::BuildDestination(int row) {
    Lock lock(mutex_);
    if (!Valid(row))
        return;
    BuildDestinationLocked(rows_[row]);
    Notify(lock, row, row);
}

// Keeps each row's outputBaseName, typed titles included, and only reapplies the folder and
// suffix, read once for all rows. Every path is made unique again.
void TitleListModel::RebuildAllDestinations() {
    Lock lock(mutex_);
    const QString folder = Folder();
    const QString suffix = ExtensionSuffix();
    for (TitleEntry& entry : rows_)
        SetDestinationLocked(entry, folder + FileNameSafe(entry.outputBaseName) + suffix);
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
}

// Reads the profile once for all rows; column 1 is not rewritten.
void TitleListModel::RefreshAllSizes() {
    Lock lock(mutex_);
    const auto profile = environment_.currentProfile ? environment_.currentProfile() : std::nullopt;
    for (TitleEntry& entry : rows_) {
        EstimateLocked(entry, profile);
        entry.columnTexts[0] = FormatHms(entry.titleEnd - entry.titleStart);
    }
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
}

// Estimates are stored in the checked rows, but the listener is not told.
double TitleListModel::BatchSizeEstimate() {
    Lock lock(mutex_);
    const auto profile = environment_.currentProfile ? environment_.currentProfile() : std::nullopt;
    // The lock is released before showMessage so the message callback runs unlocked.
    if (!profile) {
        lock.unlock();
        if (environment_.showMessage)
            environment_.showMessage(
                QStringLiteral("Failed of Getting current profile, Please restart software!"));
        return 0.0;
    }
    double total = 0.0;
    for (TitleEntry& entry : rows_) {
        if (!entry.checked)
            continue;
        EstimateLocked(entry, profile);
        total += entry.sizeEstimate;
    }
    // Two checked rows of 100 and 50 MB with an "m4a" profile give 300.
    return DoublesBatchEstimate(*profile) ? total * 2.0 : total;
}

void TitleListModel::SetAllChecked(bool on) {
    Lock lock(mutex_);
    for (TitleEntry& entry : rows_)
        entry.checked = on ? 1 : 0;
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
}

void TitleListModel::SetChecked(int row, bool on) {
    Lock lock(mutex_);
    if (!Valid(row))
        return;
    rows_[row].checked = on ? 1 : 0;
    Notify(lock, row, row);
}

// With a selection of 0 to 5400, a new range of 0.05 to 5400.08 moves neither end beyond the
// tolerance: false, nothing stored. rangeEdited compares against the title's own bounds, so a
// range dragged back to within 0.1 s of them counts as unedited.
bool TitleListModel::ApplyRange(int row, double start, double end) {
    Lock lock(mutex_);
    if (!Valid(row))
        return false;
    TitleEntry& entry = rows_[row];
    if (!(std::fabs(start - entry.selectedStart) > kRangeTolerance ||
          std::fabs(end - entry.selectedEnd) > kRangeTolerance))
        return false;
    entry.selectedStart = start;
    entry.selectedEnd = end;
    entry.rangeEdited = std::fabs(start - entry.titleStart) > kRangeTolerance ||
                                std::fabs(end - entry.titleEnd) > kRangeTolerance
                            ? 1
                            : 0;
    EstimateLocked(entry, environment_.currentProfile ? environment_.currentProfile() : std::nullopt);
    SetRangeTextsLocked(entry);
    Notify(lock, row, row);
    return true;
}

void TitleListModel::ApplyMovieTitle(int row, const QString& text) {
    Lock lock(mutex_);
    if (!Valid(row))
        return;
    rows_[row].discTitle.discName = text;
    BuildDestinationLocked(rows_[row]);
    Notify(lock, row, row);
}

// Right and bottom are stored as edges (x + width, y + height). Crop is enabled when any edge is
// nonzero, so (0, 0, 0, 0) disables it and (0, 0, 720, 480) enables it. No listener call, since no
// column shows the crop.
void TitleListModel::ApplyCrop(int row, int x, int y, int width, int height) {
    Lock lock(mutex_);
    if (!Valid(row))
        return;
    TitleEntry& entry = rows_[row];
    entry.cropLeft = x;
    entry.cropTop = y;
    entry.cropRight = x + width;
    entry.cropBottom = y + height;
    entry.cropEnabled = (entry.cropLeft || entry.cropTop || entry.cropRight || entry.cropBottom) ? 1 : 0;
}

ChoiceList TitleListModel::AudioChoices(int row) const {
    std::lock_guard guard(mutex_);
    if (!Valid(row))
        return {};
    const DiscTitle& title = rows_[row].discTitle;
    return {title.audioNames, title.audioChoice};
}

// "None" takes position 0, so a stored subtitleChoice of -1 shows as 0 and choice 2 as position 3.
ChoiceList TitleListModel::SubtitleChoices(int row) const {
    std::lock_guard guard(mutex_);
    if (!Valid(row))
        return {};
    const DiscTitle& title = rows_[row].discTitle;
    QStringList entries{QStringLiteral("None")};
    entries += title.subtitleNames;
    return {entries, title.subtitleChoice + 1};
}

ChoiceList TitleListModel::AngleChoices(int row) const {
    std::lock_guard guard(mutex_);
    if (!Valid(row))
        return {};
    const DiscTitle& title = rows_[row].discTitle;
    ChoiceList choices;
    for (uint32_t angle : title.angles)
        choices.entries << QString::number(angle);
    // angleChoice counts from 1, with 0 taken as the first angle: a stored 0 or 1 gives position
    // 0, and 3 gives position 2.
    choices.selected = title.angleChoice == 0 ? 0 : title.angleChoice - 1;
    return choices;
}

// The Select* calls change no column, so none notifies.
void TitleListModel::SelectAudio(int row, int position) {
    std::lock_guard guard(mutex_);
    if (Valid(row) && position >= 0 && position < rows_[row].discTitle.audioNames.size())
        rows_[row].discTitle.audioChoice = position;
}

void TitleListModel::SelectSubtitle(int row, int position) {
    std::lock_guard guard(mutex_);
    // The bound is <= size because the box holds the extra "None" entry; position 0 stores -1.
    if (Valid(row) && position >= 0 && position <= rows_[row].discTitle.subtitleNames.size())
        rows_[row].discTitle.subtitleChoice = position - 1;
}

void TitleListModel::SelectAngle(int row, int position) {
    std::lock_guard guard(mutex_);
    // Stores position + 1, so the stored angle is never 0 after a selection.
    if (Valid(row) && position >= 0 && position < static_cast<int>(rows_[row].discTitle.angles.size()))
        rows_[row].discTitle.angleChoice = position + 1;
}

int TitleListModel::FirstCheckedRow() const {
    std::lock_guard guard(mutex_);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].checked)
            return static_cast<int>(i);
    }
    return -1;
}

int TitleListModel::NextRow(int titleNumber, int mode) const {
    std::lock_guard guard(mutex_);
    return NextRowLocked(titleNumber, mode);
}

// Rows are searched in row order, and unchecked rows never match in either mode; any other mode
// gives -1. With checked titles 2, 5 and 7, mode 0 with 5 gives the row of 7, and mode 0 with 0
// gives the row of 2.
int TitleListModel::NextRowLocked(int titleNumber, int mode) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TitleEntry& entry = rows_[i];
        if (!entry.checked)
            continue;
        if ((mode == 0 && entry.TitleNumber() > titleNumber) ||
            (mode == 1 && entry.TitleNumber() == titleNumber))
            return static_cast<int>(i);
    }
    return -1;
}

// Finds only checked rows, as SetStatus and SetProgressStatus do.
int TitleListModel::RowOfTitle(int titleNumber) const {
    return NextRow(titleNumber, 1);
}

void TitleListModel::ResetAllStatus() {
    Lock lock(mutex_);
    for (TitleEntry& entry : rows_) {
        entry.status = QStringLiteral("Ready");
        entry.columnTexts[3] = entry.status;
    }
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
}

void TitleListModel::SetStatus(int titleNumber, bool completed) {
    Lock lock(mutex_);
    const int row = NextRowLocked(titleNumber, 1);
    if (!Valid(row))
        return;
    TitleEntry& entry = rows_[row];
    entry.status = completed ? QStringLiteral("Completed") : QStringLiteral("Failed");
    entry.columnTexts[3] = entry.status;
    Notify(lock, row, row);
}

void TitleListModel::SetProgressStatus(int titleNumber, int percent) {
    Lock lock(mutex_);
    const int row = NextRowLocked(titleNumber, 1);
    if (!Valid(row))
        return;
    TitleEntry& entry = rows_[row];
    entry.status = ConvertingStatus(percent);
    entry.columnTexts[3] = entry.status;
    Notify(lock, row, row);
}

QString ConvertingStatus(int percent) {
    // 130 gives "Converting 100%", -5 gives "Converting 0%".
    return QStringLiteral("Converting %1%").arg(std::clamp(percent, 0, 100));
}

// Runs MakeUniqueName again on the stored path: if "/out/x.mp4" now exists, the row becomes
// "/out/x_0.mp4". Unchecked rows only get column 2 redrawn from their stored destinations, which
// are not checked again.
QString TitleListModel::PrepareDestination(int row) {
    Lock lock(mutex_);
    if (!Valid(row))
        return {};
    TitleEntry& entry = rows_[row];
    SetDestinationLocked(entry, entry.destinationPath);
    for (TitleEntry& other : rows_) {
        if (!other.checked)
            other.columnTexts[2] = FileNamePart(other.destinationPath);
    }
    const QString path = entry.destinationPath;
    Notify(lock, 0, static_cast<int>(rows_.size()) - 1);
    return path;
}

// The path is stored as given, with no uniqueness check.
void TitleListModel::SetClaimedDestination(int row, const QString& path) {
    Lock lock(mutex_);
    if (!Valid(row))
        return;
    TitleEntry& entry = rows_[row];
    entry.destinationPath = path;
    entry.columnTexts[2] = FileNamePart(path);
    Notify(lock, row, row);
}

} // namespace kvc::disc
