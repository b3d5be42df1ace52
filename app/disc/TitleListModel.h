#pragma once
// The rows of the title list without any widget: the disc load fills it, the title list screen
// edits it and shows it, the batch walks its checked rows. Every operation is safe from any
// thread (one lock guards all rows); rows are handed out as copies.
#include "ProfileFacts.h"
#include "TitleEntry.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kvc::disc {

// Where the list reads the output folder and the selected profile, and how it tells the user
// that no profile is selected.
struct TitleListEnvironment {
    ProfileSource currentProfile;
    std::function<QString()> outputFolder;
    std::function<void(const QString& text)> showMessage;
};

// The entries of one stream or angle combo box and the position it selects.
struct ChoiceList {
    QStringList entries;
    int selected = 0;
};

// A row's status while its title converts: "Converting 42%" (percent kept within 0..100).
QString ConvertingStatus(int percent);

class TitleListModel {
public:
    explicit TitleListModel(TitleListEnvironment environment);

    // Called with the first and last row whose texts or check boxes changed; (-1, -1) when the
    // rows were deleted. Runs on the thread that made the change, without the lock held.
    void SetChangeListener(std::function<void(int firstRow, int lastRow)> listener);

    int RowCount() const;
    std::optional<TitleEntry> Row(int row) const;
    std::vector<TitleEntry> Rows() const;
    int SelectedRow() const; // -1 when none
    void SetSelectedRow(int row);
    QString SourcePath() const;

    // The load: delete every row, forget the best title and the last load's failure; remember
    // the source.
    void Clear();
    void SetSourcePath(const QString& path);
    // Why the last load left the list empty, in words for the user, when it is something they
    // can act on (an encrypted disc); empty otherwise.
    void SetLoadFailure(const QString& text);
    QString LoadFailure() const;
    // Appends a row for a title: ranges, the given first size estimate (megabytes), the column
    // texts, status "Ready" and the destination. Returns the row.
    int AppendTitle(DiscTitle title, int chapters, const QString& aspectName, double sizeEstimate);
    // Checks the row when it has more chapters than the best row so far (or none is best yet),
    // unchecking that one and selecting the first row.
    void OfferAsBest(int row, int chapters);
    // Tells the listener that every row may have changed.
    void RedrawAll();

    void BuildDestination(int row);
    void RebuildAllDestinations();
    void RefreshAllSizes();
    // Total megabytes of the checked rows (each row's sizeEstimate is stored); 0 and the message
    // "Failed of Getting current profile, Please restart software!" with no profile.
    double BatchSizeEstimate();
    void SetAllChecked(bool on);
    void SetChecked(int row, bool on);

    // The movie editor's range; false when it moved neither end by more than 0.1 second.
    bool ApplyRange(int row, double start, double end);
    // The typed name becomes the disc name of the row as typed; its file name is made safe.
    void ApplyMovieTitle(int row, const QString& text);
    void ApplyCrop(int row, int x, int y, int width, int height);

    ChoiceList AudioChoices(int row) const;
    ChoiceList SubtitleChoices(int row) const; // "None" first
    ChoiceList AngleChoices(int row) const;
    // A new selection at position p of the matching box; positions outside the box are ignored.
    void SelectAudio(int row, int position);
    void SelectSubtitle(int row, int position);
    void SelectAngle(int row, int position);

    // The batch's row searches; -1 when no row matches.
    int FirstCheckedRow() const;
    int NextRow(int titleNumber, int mode) const; // mode 0: next checked title, 1: this title
    int RowOfTitle(int titleNumber) const;

    void ResetAllStatus();
    void SetStatus(int titleNumber, bool completed);
    // The row of a title being converted: "Converting 42%".
    void SetProgressStatus(int titleNumber, int percent);

    // When a row's conversion starts: its destination is made unique once more (a file may have
    // appeared since), and column 4 of that row and of every unchecked row is set again.
    // Returns the destination; empty for a row that does not exist.
    QString PrepareDestination(int row);

    // When the run has claimed its output name, which differs from the prepared one when
    // another run took that name meanwhile: the row's destination and column 4 become it.
    void SetClaimedDestination(int row, const QString& path);

private:
    using Lock = std::unique_lock<std::mutex>;
    int NextRowLocked(int titleNumber, int mode) const;
    bool Valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    void BuildDestinationLocked(TitleEntry& entry);
    void SetDestinationLocked(TitleEntry& entry, const QString& path);
    void EstimateLocked(TitleEntry& entry, const std::optional<ProfileFacts>& profile);
    void SetRangeTextsLocked(TitleEntry& entry);
    QString ExtensionSuffix() const;
    QString Folder() const;
    void Notify(Lock& lock, int first, int last);

    const TitleListEnvironment environment_;
    mutable std::mutex mutex_; // guards every field below
    std::vector<TitleEntry> rows_;
    int selectedRow_ = -1;
    int bestRow_ = -1;
    int bestChapters_ = 0;
    QString sourcePath_;
    QString loadFailure_;
    std::function<void(int, int)> listener_;
};

} // namespace kvc::disc
