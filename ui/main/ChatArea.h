#pragma once

// The chat area `pnlChat`: the public pane on top, the splitter, the for-me pane, and the
// slot for the entry panel at the bottom. The public pane keeps its height when the area
// changes size; the for-me pane takes the rest, but never less than kPaneMinimum while the
// public pane can give way.

#include <QSplitter>
#include <QWidget>

#include "ui/main/MessagePane.h"

namespace lanchat {

class ChatArea : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSplitterHeight = 3;
    static constexpr int kPaneMinimum = 64;
    static constexpr int kEntryPanelHeight = 36;
    static constexpr int kDesignPublicHeight = 169;

    explicit ChatArea(const PictureTables& pictures, QWidget* parent = nullptr);

    MessagePane* AllMessages() const { return lstAllMsg_; }
    MessagePane* ForMe() const { return lstForMe_; }

    // Puts the entry panel `pnlSend` into the slot at the bottom, kEntryPanelHeight high;
    // the area takes it over.
    void SetEntryPanel(QWidget* panel);

    // Halves the panes' joint height: the public pane gets the smaller half.
    void EvenSplit();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    MessagePane* lstAllMsg_;
    QSplitter* splTopBottom_;
    MessagePane* lstForMe_;
    QWidget* entrySlot_;
};

}  // namespace lanchat
