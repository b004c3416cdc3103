/*
 * A two-column QTableWidget set up for read-only, single, whole-row selection with fixed-height
 * rows. SetRows replaces every row and makes the first current. A left double-click emits
 * gridDoubleClicked after the base handling.
 */
#include "conversation/KeyValueGrid.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace lanchat {

namespace {

constexpr int kRowHeight = 18;

QTableWidgetItem* PlainItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // The flags leave out ItemIsEditable, so no cell can be edited whatever the edit triggers are.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

KeyValueGrid::KeyValueGrid(QWidget* parent, const QRect& geometry, const QString& keyTitle,
                           const QString& valueTitle, int keyWidth)
    : QTableWidget(0, 2, parent) {
    setGeometry(geometry);
    setHorizontalHeaderLabels({keyTitle, valueTitle});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is 18 pixels high, and the user cannot resize it.
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* titles = horizontalHeader();
    // The title row is 20 pixels high, two more than a data row.
    titles->setFixedHeight(kRowHeight + 2);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column stretches, so the value column fills whatever width the key column's
    // keyWidth leaves.
    titles->setStretchLastSection(true);
    setColumnWidth(0, keyWidth);
}

void KeyValueGrid::SetRows(const std::vector<std::pair<QString, QString>>& rows) {
    // clearContents deletes the old items but keeps the row count, so setRowCount then sets the
    // new count.
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rowCount(); ++row) {
        setItem(row, 0, PlainItem(rows[static_cast<size_t>(row)].first));
        setItem(row, 1, PlainItem(rows[static_cast<size_t>(row)].second));
    }
    if (rowCount() > 0) {
        // Because of SelectRows, making cell (0, 0) current selects the whole first row. On an
        // empty grid no row is current.
        setCurrentCell(0, 0);
    }
    scrollToTop();
}

void KeyValueGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs before the signal is emitted.
    QTableWidget::mouseDoubleClickEvent(event);
    // Only the left button emits the signal.
    if (event->button() == Qt::LeftButton) {
        emit gridDoubleClicked();
    }
}

}  // namespace lanchat
