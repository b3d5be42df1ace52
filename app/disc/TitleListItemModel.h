#pragma once
// The title list as a Qt item model for list views: one row per title, the five columns of the
// list, the check box of each row. Changes made on the loading thread reach the view on the
// model's own thread.
#include <QAbstractTableModel>

#include <vector>

struct TitleEntry;

namespace kvc::disc {

class TitleListModel;

class TitleListItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The titles stay owned by the caller and must outlive this model; no load of them may run
    // when the model is destroyed (its owner waits for the loader first).
    explicit TitleListItemModel(TitleListModel& titles, QObject* parent = nullptr);
    ~TitleListItemModel() override;

    enum Column { SourceColumn, DurationColumn, RangeColumn, DestinationColumn, StatusColumn, ColumnCount };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The check box of the source column, and the movie title behind the destination column,
    // are the user's to change.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Reads the titles afresh; called by itself after every change.
    void Refresh();

signals:
    // A typed movie title was refused; text says why.
    void renameRefused(const QString& text);

private:
    TitleListModel& m_titles;
    std::vector<TitleEntry> m_rows; // the copy the view reads, taken on this object's thread
};

} // namespace kvc::disc
