/*
 * Draws the face grid and turns mouse and keyboard input into a current cell and a choice. row_
 * and col_ hold the current cell; SetCurrentCell clamps it and repaints. A choice moves the
 * current cell first and then emits dgFaceClick, so listeners can read CurrentCellFace when the
 * signal arrives. CellRect alone places cells, for both painting and hit testing. Losing focus to
 * another control of the window emits dgFaceExit.
 */
#include "ui/main/FacePicker.h"

#include <qdrawutil.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "resources/PictureTables.h"

using namespace Qt::StringLiterals;

namespace lanchat {

FacePicker::FacePicker(const PictureTables& pictures, QWidget* parent)
    : QWidget(parent), pictures_(pictures) {
    setObjectName(u"dgFace"_s);
    setFixedSize(kSize);
    setFocusPolicy(Qt::StrongFocus);
}

void FacePicker::SetCurrentCell(int row, int col) {
    // Clamped, so an out-of-range cell lands on the nearest edge: (-3, 12) becomes row 0, column
    // 9.
    row_ = std::clamp(row, 0, kRows - 1);
    col_ = std::clamp(col, 0, kColumns - 1);
    update();
}

QRect FacePicker::CellRect(int row, int col) {
    // Example: row 1, column 2 gives x = 2 + 2*25 = 52 and y = 2 + 25 = 27, a square 24 pixels
    // wide; the one pixel left in each pitch is the grid line.
    return {kBorder + col * kPitch, kBorder + row * kPitch, kCellSize, kCellSize};
}

void FacePicker::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // The grid lines are what shows between the cells.
    painter.fillRect(kBorder, kBorder, kColumns * kPitch, kRows * kPitch, palette().button());
    // The sunken frame is drawn after both fills, so neither fill covers it.
    qDrawWinPanel(&painter, rect(), palette(), true);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            dgFaceDrawCell(painter, col, row, CellRect(row, col));
        }
    }
}

void FacePicker::dgFaceDrawCell(QPainter& painter, int col, int row, const QRect& rect) const {
    const bool current = row == row_ && col == col_;
    painter.fillRect(rect, current ? palette().highlight() : palette().base());
    // Faces are numbered from 1 in reading order; where Face returns null, the cell keeps only its
    // background.
    if (const QImage* face = pictures_.Face(row * kColumns + col + 1)) {
        painter.drawImage(rect.topLeft() + QPoint(1, 1), *face);
    }
}

void FacePicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            // Grid lines and the border belong to no cell, so a click on them chooses nothing.
            if (CellRect(row, col).contains(event->position().toPoint())) {
                SetCurrentCell(row, col);
                emit dgFaceClick();
                return;
            }
        }
    }
}

std::optional<QPoint> FacePicker::CellAfterKey(int key, bool control) const {
    // The grid is always in view, so a page reaches from its first row to its last.
    constexpr int kPageRows = kRows - 1;
    switch (key) {
        case Qt::Key_Left:
            return QPoint(col_ - 1, row_);
        case Qt::Key_Right:
            return QPoint(col_ + 1, row_);
        case Qt::Key_Up:
            return QPoint(col_, row_ - 1);
        case Qt::Key_Down:
            return QPoint(col_, row_ + 1);
        case Qt::Key_Home:
            return control ? QPoint(0, 0) : QPoint(0, row_);
        case Qt::Key_End:
            return control ? QPoint(kColumns - 1, kRows - 1) : QPoint(kColumns - 1, row_);
        case Qt::Key_PageUp:
            return QPoint(col_, control ? 0 : row_ - kPageRows);
        case Qt::Key_PageDown:
            return QPoint(col_, control ? kRows - 1 : row_ + kPageRows);
        default:
            return std::nullopt;
    }
}

void FacePicker::keyPressEvent(QKeyEvent* event) {
    // Enter chooses the current cell without moving it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit dgFaceClick();
        return;
    }
    const std::optional<QPoint> target =
        CellAfterKey(event->key(), event->modifiers().testFlag(Qt::ControlModifier));
    if (!target) {
        // Keys that move no cell go on to QWidget's handling.
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamped here rather than in CellAfterKey, so the check below compares clamped positions:
    // Left in column 0 gives x = -1, which clamps back to 0, and nothing is chosen.
    const int row = std::clamp(target->y(), 0, kRows - 1);
    const int col = std::clamp(target->x(), 0, kColumns - 1);
    // A key that cannot move the current cell any further chooses nothing.
    if (row == row_ && col == col_) {
        return;
    }
    SetCurrentCell(row, col);
    emit dgFaceClick();
}

void FacePicker::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Switching to another program or opening a menu keeps the grid open.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        emit dgFaceExit();
    }
}

}  // namespace lanchat
