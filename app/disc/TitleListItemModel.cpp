/*
 * Adapts TitleListModel to a Qt table model by keeping a copy of its rows taken on this object's
 * thread. The titles' change listener queues Refresh onto that thread. Refresh resets the views
 * when the row count changed and otherwise reports every cell as changed. Edits go the other way:
 * setData hands check changes and accepted movie titles to TitleListModel, then refreshes at once
 * instead of waiting for the queued call.
 */
#include "TitleListItemModel.h"

#include "MovieEditRules.h"
#include "TitleListModel.h"

#include <QMetaObject>

namespace kvc::disc {

TitleListItemModel::TitleListItemModel(TitleListModel& titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(titles) {
    m_titles.SetChangeListener([this](int, int) {
        // The loader changes rows on its own thread; views may only hear of it on ours. A call
        // still queued when this model goes is dropped with it.
        QMetaObject::invokeMethod(this, &TitleListItemModel::Refresh, Qt::QueuedConnection);
    });
    Refresh();
}

TitleListItemModel::~TitleListItemModel() {
    // Clears the listener so the titles stop holding a lambda that captures this object.
    m_titles.SetChangeListener({});
}

void TitleListItemModel::Refresh() {
    std::vector<TitleEntry> rows = m_titles.Rows();
    // dataChanged cannot report added or removed rows; a reset makes the views re-read the row
    // count and drop stale indices.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

int TitleListItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TitleListItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TitleListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const TitleEntry& row = m_rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // columnTexts holds columns 2 to 5, so column index 1 reads columnTexts[0].
        return column == SourceColumn ? row.sourceText : row.columnTexts[size_t(column - 1)];
    case Qt::EditRole:
        if (column == DestinationColumn)
            return row.discTitle.discName;
        return column == SourceColumn ? row.sourceText : row.columnTexts[size_t(column - 1)];
    case Qt::CheckStateRole:
        if (column == SourceColumn)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return column == SourceColumn ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
        return {};
    }
}

Qt::ItemFlags TitleListItemModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return flags;
    if (index.column() == SourceColumn)
        flags |= Qt::ItemIsUserCheckable;
    if (index.column() == DestinationColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TitleListItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return false;
    if (role == Qt::CheckStateRole && index.column() == SourceColumn) {
        // Only Qt::Checked counts as checked; a partially checked state unchecks the row.
        m_titles.SetChecked(index.row(), value.toInt() == Qt::Checked);
        Refresh();
        return true;
    }
    if (role == Qt::EditRole && index.column() == DestinationColumn) {
        const QString title = value.toString();
        // An unchanged title returns false without any signal, so opening and closing the editor
        // does nothing.
        if (title == m_rows[size_t(index.row())].discTitle.discName)
            return false;
        if (const QString refusal = MovieTitleRefusal(title); !refusal.isEmpty()) {
            // The view hears of the refusal through the signal; the row keeps its old title.
            emit renameRefused(refusal);
            return false;
        }
        m_titles.ApplyMovieTitle(index.row(), title);
        // Refreshing here shows the new name at once; the queued refresh from the listener follows
        // later.
        Refresh();
        return true;
    }
    return false;
}

QVariant TitleListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SourceColumn:
        return QStringLiteral("Source");
    case DurationColumn:
        return QStringLiteral("Original Duration");
    case RangeColumn:
        return QStringLiteral("Start time <-> End time");
    case DestinationColumn:
        return QStringLiteral("Destination File");
    case StatusColumn:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

} // namespace kvc::disc
