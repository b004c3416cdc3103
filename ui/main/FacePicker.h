#pragma once

// The face grid dgFace: 10 × 10 cells of 24 × 24 pixels, faces 1 to 96 in reading order and
// four empty cells at the end. It floats over the chat panes; the send bar decides what a
// chosen cell means.

#include <QWidget>
#include <optional>

namespace lanchat {

class PictureTables;

class FacePicker : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kColumns = 10;
    static constexpr int kRows = 10;
    static constexpr int kCellSize = 24;
    static constexpr int kGridLine = 1;
    static constexpr int kPitch = kCellSize + kGridLine;
    static constexpr int kBorder = 2;
    static constexpr QSize kSize{256, 256};

    explicit FacePicker(const PictureTables& pictures, QWidget* parent = nullptr);

    int Row() const { return row_; }
    int Col() const { return col_; }
    // Moves the current cell without choosing it.
    void SetCurrentCell(int row, int col);
    // The face the current cell stands for: 1 to 100, above 96 for the empty cells.
    int CurrentCellFace() const { return row_ * kColumns + col_ + 1; }

    // The cell's rectangle in the grid's coordinates.
    static QRect CellRect(int row, int col);

  signals:
    // A cell was chosen: clicked (also the current one), reached with the keyboard (arrows,
    // Home, End, PgUp, PgDn, with Ctrl the grid's corners and its first and last rows), or
    // confirmed with Enter.
    void dgFaceClick();
    // The grid lost the keyboard focus to another control of the window.
    void dgFaceExit();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Where a key moves the current cell, as a draw grid moves it: column x, row y, possibly
    // beyond the grid's edge. None for keys that move no cell.
    std::optional<QPoint> CellAfterKey(int key, bool control) const;
    void dgFaceDrawCell(QPainter& painter, int col, int row, const QRect& rect) const;

    const PictureTables& pictures_;
    int row_ = 0;
    int col_ = 0;
};

}  // namespace lanchat
