/*
 * Provides the picker's icon lookup and a self-drawn list whose rows each carry their own height.
 * AddRow and every resize compute those heights. The scroll range is their sum minus the viewport.
 * RowRect, RowAtPoint and paintEvent all walk the rows down from the scroll offset. A press
 * selects a row and emits rowPicked, then rowClicked. Moving the pointer arms a single-shot timer,
 * and when it fires the row is selected only if the pointer is still on it. Keys move the
 * selection, emit both signals, or pass typed text on as textTyped.
 */
#include "ProfileMenuListCtrl.h"

#include "AppIcon.h"
#include "ProfileCatalogue.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace kvc {
namespace {

// "profiles/category-07", "profiles/profile-42": the numbered icons of scripts/profile_icons.py.
QIcon NumberedIcon(const char* kind, int index) {
    const QString name =
        QStringLiteral("profiles/%1-%2").arg(QLatin1String(kind)).arg(index, 2, 10, QLatin1Char('0'));
    return AppIcon(name);
}

} // namespace

QIcon CategoryIcon(int index) {
    if (index < 0 || index >= kCategoryCount)
        index = 0;
    return NumberedIcon("category", index);
}

QIcon ProfileIcon(int index) {
    if (index < 0 || index >= kProfileIconCount)
        index = 0;
    return NumberedIcon("profile", index);
}

QIcon CategoryArrowIcon() {
    return AppIcon(QStringLiteral("profiles/arrow"));
}

} // namespace kvc

namespace {

// Category rows are at least 22 pixels high and profile rows at least 48. The icons sit 5 pixels
// from the left, and text starts at 26 or 45 to clear the 16 or 32 pixel icons.
constexpr int kCategoryRowHeight = 22;
constexpr int kProfileRowMinHeight = 48;
constexpr int kIconLeft = 5;
constexpr int kCategoryTextLeft = 26;
constexpr int kProfileTextLeft = 45;
constexpr int kProfileTextMargin = 90; // the description wraps at the list width minus this
constexpr int kCategoryIconSize = 16;
constexpr int kProfileIconSize = 32;
constexpr int kArrowRight = 15;

// HeightOf and DrawRow both measure profile names with this font, so the height that is measured
// and the height that is drawn agree.
QFont TitleFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    font.setUnderline(true);
    font.setPointSizeF(base.pointSizeF() * 1.1);
    return font;
}

} // namespace

// With the scroll bar always on, the viewport width does not change with the number of rows.
// HeightOf wraps descriptions at that width.
CProfileMenuListCtrl::CProfileMenuListCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("ProfileMenuListCtrl"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves with no button pressed, which the hover selection relies on.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
    verticalScrollBar()->setSingleStep(kWheelStep);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverDelayMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CProfileMenuListCtrl::HoverElapsed);
    // Scrolling only repaints, because rows are placed from the bar's value at paint time.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    m_arrow = kvc::CategoryArrowIcon();
}

// The selection, any pending hover and the scroll position are reset together, so no old index
// points into the new rows.
void CProfileMenuListCtrl::Clear() {
    m_rows.clear();
    m_selection = -1;
    m_waiting = -1;
    m_hoverTimer.stop();
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void CProfileMenuListCtrl::AddRow(Row row) {
    // The height uses the viewport's current width; resizeEvent recomputes every row later.
    row.height = HeightOf(row);
    m_rows.push_back(std::move(row));
    UpdateScrollRange();
    viewport()->update();
}

int CProfileMenuListCtrl::HeightOf(const Row& row) const {
    // A category row takes 22 pixels or the font height plus 8, whichever is larger.
    const int categoryHeight = std::max(kCategoryRowHeight, fontMetrics().height() + 8);
    if (row.kind == RowKind::Category)
        return categoryHeight;
    // The description wraps at the viewport width minus 90, but never under 40. Take a 40-pixel
    // description and a 20-pixel title font: the title band is max(22, 26) = 26, so the row is 40
    // + 26 + 6 = 72, above the floor of 48.
    const int wrapWidth = std::max(40, viewport()->width() - kProfileTextMargin);
    const QRect described =
        fontMetrics().boundingRect(QRect(0, 0, wrapWidth, 10000), Qt::TextWordWrap, row.secondText);
    const int titleHeight = QFontMetrics(TitleFont(font())).height();
    return std::max(kProfileRowMinHeight, described.height() + std::max(22, titleHeight + 6) + 6);
}

void CProfileMenuListCtrl::UpdateHeights() {
    for (Row& row : m_rows)
        row.height = HeightOf(row);
    UpdateScrollRange();
}

void CProfileMenuListCtrl::UpdateScrollRange() {
    int total = 0;
    for (const Row& row : m_rows)
        total += row.height;
    // The maximum is the content height beyond one viewport. Rows totalling 500 in a 300-high view
    // scroll from 0 to 200; shorter content gives 0.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

QRect CProfileMenuListCtrl::RowRect(int row) const {
    // Rows above the view get negative tops. An index past the end gives a zero-height rectangle
    // just below the last row.
    int top = -verticalScrollBar()->value();
    for (int i = 0; i < row && i < RowCount(); ++i)
        top += m_rows[i].height;
    const int height = row >= 0 && row < RowCount() ? m_rows[row].height : 0;
    return QRect(0, top, viewport()->width(), height);
}

int CProfileMenuListCtrl::RowAtPoint(const QPoint& point) const {
    // Points outside the viewport, and points below the last row, both give -1.
    if (!viewport()->rect().contains(point))
        return -1;
    int top = -verticalScrollBar()->value();
    for (int i = 0; i < RowCount(); ++i) {
        if (point.y() >= top && point.y() < top + m_rows[i].height)
            return i;
        top += m_rows[i].height;
    }
    return -1;
}

void CProfileMenuListCtrl::Select(int row) {
    // Any out-of-range row clears the selection, and EnsureVisible then does nothing for -1.
    m_selection = row >= 0 && row < RowCount() ? row : -1;
    EnsureVisible(m_selection);
    viewport()->update();
}

void CProfileMenuListCtrl::EnsureVisible(int row) {
    if (row < 0)
        return;
    const QRect rect = RowRect(row);
    QScrollBar* bar = verticalScrollBar();
    // A row starting above the view scrolls up to its top. A row running past the bottom scrolls
    // down so its bottom is the last visible line: a row spanning 280 to 339 in a 300-high view
    // scrolls by 339 - 300 + 1 = 40.
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() >= viewport()->height())
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + 1);
}

void CProfileMenuListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Wrapping depends on the width, so all row heights and the scroll range are recomputed after
    // every resize.
    UpdateHeights();
}

void CProfileMenuListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int row = RowAtPoint(event->position().toPoint());
    if (row < 0)
        return;
    // Cancelling the pending hover keeps the timer from selecting another row after the click.
    m_hoverTimer.stop();
    m_waiting = -1;
    Select(row);
    // rowPicked is emitted before rowClicked for the same row.
    emit rowPicked(row);
    emit rowClicked(row);
}

void CProfileMenuListCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Taking focus on movement lets keys act on the list under the pointer without a click.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const int row = RowAtPoint(event->position().toPoint());
    // A move onto the selected row, or onto the row already waiting, leaves the timer running as
    // it was.
    if (row < 0 || row == m_selection || row == m_waiting)
        return;
    m_waiting = row;
    m_hoverTimer.start();
}

void CProfileMenuListCtrl::HoverElapsed() {
    // The waiting row is taken out first, so a later firing finds nothing. The row is selected
    // only if the pointer is still on it, so sweeping across rows selects none of them.
    const int waiting = std::exchange(m_waiting, -1);
    if (waiting < 0 || RowAtPoint(viewport()->mapFromGlobal(QCursor::pos())) != waiting)
        return;
    Select(waiting);
    emit rowPicked(waiting);
}

void CProfileMenuListCtrl::wheelEvent(QWheelEvent* event) {
    // angleDelta counts 120 per notch, so one notch scrolls 40 pixels. Because of integer
    // division, deltas under 120 scroll nothing.
    const int notches = event->angleDelta().y() / 120;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - notches * kWheelStep); // the scroll bar keeps it within range
    event->accept();
}

void CProfileMenuListCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        // With nothing selected, Up picks the first row and Down the last; otherwise both stop at
        // the ends. An empty list stays unselected, and neither key emits a signal.
        Select(m_selection < 0 ? 0 : std::max(0, m_selection - 1));
        return;
    case Qt::Key_Down:
        Select(m_selection < 0 ? RowCount() - 1 : std::min(RowCount() - 1, m_selection + 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_selection >= 0) {
            emit rowPicked(m_selection);
            emit rowClicked(m_selection);
        }
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Printable text typed without Ctrl or Alt goes to textTyped. Every other key falls through to
    // the scroll area.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        emit textTyped(text);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CProfileMenuListCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // Every row's height is added to find the tops, but only rows overlapping the viewport are
    // drawn.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    int top = -verticalScrollBar()->value();
    for (int i = 0; i < RowCount(); ++i) {
        const QRect rect(0, top, viewport()->width(), m_rows[i].height);
        if (rect.bottom() >= 0 && rect.top() < viewport()->height())
            DrawRow(painter, i, rect);
        top += m_rows[i].height;
    }
    // The frame marks the list that has keyboard focus.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
}

void CProfileMenuListCtrl::DrawRow(QPainter& painter, int row, const QRect& rect) const {
    const Row& r = m_rows[row];
    const bool selected = row == m_selection;
    if (selected)
        painter.fillRect(rect, palette().color(QPalette::Highlight));
    // A selected row draws its icons in Selected mode and its text in the highlighted-text colour.
    const QColor textColour = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QIcon::Mode mode = selected ? QIcon::Selected : QIcon::Normal;
    painter.setPen(textColour);
    if (r.kind == RowKind::Category) {
        const QIcon icon = kvc::CategoryIcon(r.iconIndex);
        icon.paint(&painter,
                   QRect(rect.left() + kIconLeft, rect.center().y() - kCategoryIconSize / 2 + 1,
                         kCategoryIconSize, kCategoryIconSize),
                   Qt::AlignCenter, mode);
        // The category name is elided to leave room for the 12-pixel arrow, placed 15 pixels from
        // the right edge.
        const int arrowSize = 12;
        const QRect textRect(rect.left() + kCategoryTextLeft, rect.top(),
                             rect.width() - kCategoryTextLeft - kArrowRight - arrowSize, rect.height());
        painter.setFont(font());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(r.text, Qt::ElideRight, textRect.width()));
        m_arrow.paint(&painter,
                      QRect(rect.right() - kArrowRight - arrowSize / 2, rect.center().y() - arrowSize / 2 + 1,
                            arrowSize, arrowSize),
                      Qt::AlignCenter, mode);
        return;
    }
    kvc::ProfileIcon(r.iconIndex)
        .paint(&painter,
               QRect(rect.left() + kIconLeft, rect.center().y() - kProfileIconSize / 2, kProfileIconSize,
                     kProfileIconSize),
               Qt::AlignCenter, mode);
    const QFont title = TitleFont(font());
    // The title band here uses the same max(22, height + 6) as HeightOf. The description below it
    // wraps at the row width minus 90, the width HeightOf measured with.
    const int textWidth = rect.width() - kProfileTextLeft - 8;
    const int titleHeight = std::max(22, QFontMetrics(title).height() + 6);
    painter.setFont(title);
    painter.drawText(QRect(rect.left() + kProfileTextLeft, rect.top() + 4, textWidth, titleHeight - 4),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(title).elidedText(r.text, Qt::ElideRight, textWidth));
    painter.setFont(font());
    QColor described = textColour;
    // Unselected descriptions use the placeholder colour; selected ones keep the highlighted-text
    // colour.
    if (!selected)
        described = palette().color(QPalette::PlaceholderText);
    painter.setPen(described);
    painter.drawText(QRect(rect.left() + kProfileTextLeft, rect.top() + titleHeight,
                           rect.width() - kProfileTextMargin, rect.height() - titleHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, r.secondText);
    // Each profile row ends with a separator line that starts at the text column.
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(rect.left() + kProfileTextLeft, rect.bottom(), rect.right() - 8, rect.bottom());
}
