/*
 * Paints the local user's row with the same avatar and line drawing the participant list uses, at
 * the list's row height. SetShowMachineIds changes which lines LinesOf gives and repaints at once.
 */
#include "ui/main/SelfPanel.h"

#include <QPainter>

#include "framework/Hints.h"
#include "ui/main/ParticipantDelegate.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {
constexpr QPoint kAvatarPosition{1, 2};
}

SelfPanel::SelfPanel(const TChatUser& localUser, const PictureTables& pictures, QWidget* parent)
    : QWidget(parent), localUser_(localUser), pictures_(pictures) {
    setFixedHeight(kParticipantRowHeight);
    SetHint(this, u"本人信息"_s);
}

void SelfPanel::SetShowMachineIds(bool show) {
    showMachineIds_ = show;
    update();
}

void SelfPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    DrawAvatar(painter, pictures_, localUser_.IconIndex, kAvatarPosition);
    // The lines start at the panel's own top-left corner and take its full width, as a list row
    // would.
    DrawParticipantLines(painter, QPoint(0, 0), width(), LinesOf(localUser_, showMachineIds_));
}

}  // namespace lanchat
