#pragma once

// Draws a transfer's progress cell as a progress bar with its percentage.

#include <QStyledItemDelegate>

namespace lanchat::transfer {

class TransferProgressDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace lanchat::transfer
