#include "ui/main/FacePicker.h"

#include <qdrawutil.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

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
    row_ = std::clamp(row, 0, kRows - 1);
    col_ = std::clamp(col, 0, kColumns - 1);
    update();
}

QRect FacePicker::CellRect(int row, int col) {
    return {kBorder + col * kPitch, kBorder + row * kPitch, kCellSize, kCellSize};
}

void FacePicker::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // The grid lines are what shows between the cells.
    painter.fillRect(kBorder, kBorder, kColumns * kPitch, kRows * kPitch, palette().button());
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
            if (CellRect(row, col).contains(event->position().toPoint())) {
                SetCurrentCell(row, col);
                emit dgFaceClick();
                return;
            }
        }
    }
}

void FacePicker::keyPressEvent(QKeyEvent* event) {
    int row = row_;
    int col = col_;
    switch (event->key()) {
        case Qt::Key_Left:
            --col;
            break;
        case Qt::Key_Right:
            ++col;
            break;
        case Qt::Key_Up:
            --row;
            break;
        case Qt::Key_Down:
            ++row;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit dgFaceClick();
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // At the grid's edge the key moves nothing and chooses nothing.
    if (row < 0 || row >= kRows || col < 0 || col >= kColumns) {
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
