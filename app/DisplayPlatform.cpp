/*
 * Decides from the environment whether Qt should run on the X server, and sets the platform
 * variable accordingly.
 */
#include "app/DisplayPlatform.h"

using namespace Qt::StringLiterals;

namespace lanchat {

bool ShouldUseXServer(const QProcessEnvironment& environment) {
    // A variable that is set but empty counts as unset.
    const auto has = [&](const QString& name) { return !environment.value(name).isEmpty(); };
    return has(u"WAYLAND_DISPLAY"_s) && has(u"DISPLAY"_s) && !has(u"QT_QPA_PLATFORM"_s);
}

void ChooseDisplayPlatform() {
    if (ShouldUseXServer(QProcessEnvironment::systemEnvironment())) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

}  // namespace lanchat
