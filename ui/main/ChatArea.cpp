#include "ui/main/ChatArea.h"

#include <QVBoxLayout>

#include "framework/Hints.h"

using namespace Qt::StringLiterals;

namespace lanchat {

ChatArea::ChatArea(const PictureTables& pictures, QWidget* parent)
    : QWidget(parent),
      lstAllMsg_(new MessagePane(pictures)),
      splTopBottom_(new QSplitter(Qt::Vertical)),
      lstForMe_(new MessagePane(pictures)),
      entrySlot_(new QWidget) {
    setObjectName(u"pnlChat"_s);
    lstAllMsg_->setObjectName(u"lstAllMsg"_s);
    splTopBottom_->setObjectName(u"splTopBottom"_s);
    lstForMe_->setObjectName(u"lstForMe"_s);
    SetHint(lstAllMsg_, u"公共聊天内容(双击复制文本到剪贴板)"_s);
    SetHint(lstForMe_, u"本人聊天内容(双击复制文本到剪贴板)"_s);

    // The splitter keeps both panes at least kPaneMinimum high; of a change in height
    // only the for-me pane takes its share until it is down to that minimum.
    lstAllMsg_->setMinimumHeight(kPaneMinimum);
    lstForMe_->setMinimumHeight(kPaneMinimum);
    splTopBottom_->setHandleWidth(kSplitterHeight);
    splTopBottom_->setChildrenCollapsible(false);
    splTopBottom_->addWidget(lstAllMsg_);
    splTopBottom_->addWidget(lstForMe_);
    splTopBottom_->setStretchFactor(0, 0);
    splTopBottom_->setStretchFactor(1, 1);
    splTopBottom_->setSizes({kDesignPublicHeight, kPaneMinimum});

    entrySlot_->setFixedHeight(kEntryPanelHeight);
    auto* slotLayout = new QVBoxLayout(entrySlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splTopBottom_, 1);
    layout->addWidget(entrySlot_);
}

void ChatArea::SetEntryPanel(QWidget* panel) {
    entrySlot_->layout()->addWidget(panel);
}

void ChatArea::EvenSplit() {
    const QList<int> sizes = splTopBottom_->sizes();
    const int joint = sizes[0] + sizes[1];
    splTopBottom_->setSizes({joint / 2, joint - joint / 2});
}

void ChatArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The splitter would give the public pane back the height it took from it to keep the
    // for-me pane at its minimum; the public pane keeps the height it has now instead. (At
    // the first show the splitter gets its size only after this.)
    if (splTopBottom_->isVisible()) {
        splTopBottom_->setSizes(splTopBottom_->sizes());
    }
}

}  // namespace lanchat
