#pragma once

// The two-column key/value grid of the picker dialogs: a fixed title row, grid lines, whole
// rows selected, nothing editable. The key column can be widened by dragging its divider;
// the value column takes the rest of the width. The cells are plain text.

#include <QTableWidget>
#include <utility>
#include <vector>

namespace lanchat {

class KeyValueGrid : public QTableWidget {
    Q_OBJECT

  public:
    KeyValueGrid(QWidget* parent, const QRect& geometry, const QString& keyTitle,
                 const QString& valueTitle, int keyWidth);

    // Replaces every row and selects the first.
    void SetRows(const std::vector<std::pair<QString, QString>>& rows);

    // -1 when the grid has no rows.
    int SelectedRow() const { return currentRow(); }

  signals:
    // Anywhere in the grid's cell area, on a row or below the last.
    void gridDoubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace lanchat
