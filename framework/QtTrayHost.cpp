#include "framework/QtTrayHost.h"

namespace lanchat {

QtTrayHost::QtTrayHost() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick) {
                             onDoubleClick();
                         }
                     });
}

bool QtTrayHost::Show(const QIcon& icon, const QString& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    icon_.setIcon(icon);
    icon_.setToolTip(tip);
    icon_.show();
    return icon_.isVisible();
}

bool QtTrayHost::Hide() {
    icon_.hide();
    return true;
}

void QtTrayHost::SetIcon(const QIcon& icon) {
    icon_.setIcon(icon);
}

}  // namespace lanchat
