#pragma once
// One of the profile picker's two lists, drawn by itself: categories (icon, name, arrow) on the
// left, profiles (icon, name, description) on the right. A click selects a row and reports it; a
// pointer resting 50 ms on a row selects it and reports it as hovered; Up and Down move the
// selection without reporting; Return, Enter and Space report the selected row as clicked.
#include <QAbstractScrollArea>
#include <QIcon>
#include <QTimer>

#include <vector>

class CProfileMenuListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class RowKind { Category, Profile };
    struct Row {
        RowKind kind = RowKind::Category;
        QString text;
        QString secondText;
        int iconIndex = 0;
        int height = 0; // set when the row is added or the list is resized
    };

    explicit CProfileMenuListCtrl(QWidget* parent = nullptr);

    void Clear();
    void AddRow(Row row);
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const Row& RowAt(int row) const { return m_rows.at(row); }
    // The row under a point of the viewport; -1 when none.
    int RowAtPoint(const QPoint& viewportPoint) const;
    // The row's rectangle in the viewport.
    QRect RowRect(int row) const;

    int Selection() const { return m_selection; }
    // Selects the row (-1 = none) without reporting it, and scrolls it into view.
    void Select(int row);

    // How long the pointer rests on a row before the row is selected.
    static constexpr int kHoverDelayMs = 50;
    // Pixels scrolled per wheel notch.
    static constexpr int kWheelStep = 40;

signals:
    // A row was clicked or the pointer rested on it (the pop-up acts on it for categories).
    void rowPicked(int row);
    // A row was clicked (the pop-up acts on it for profiles).
    void rowClicked(int row);
    // A printable key was typed: the pop-up searches by it.
    void textTyped(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int HeightOf(const Row& row) const;
    void UpdateHeights();
    void UpdateScrollRange();
    void EnsureVisible(int row);
    void HoverElapsed();
    void DrawRow(QPainter& painter, int row, const QRect& rect) const;

    std::vector<Row> m_rows;
    int m_selection = -1;
    int m_waiting = -1;
    QTimer m_hoverTimer;
    QIcon m_arrow;
};

namespace kvc {
// The picker's icons: the 18 category icons, the profile icons and the category arrow, each
// falling back to the first of its kind for an index it does not have.
QIcon CategoryIcon(int index);
QIcon ProfileIcon(int index);
QIcon CategoryArrowIcon();
constexpr int kProfileIconCount = 79;
} // namespace kvc
