#pragma once

#include <QProcessEnvironment>

namespace lanchat {

// The skin places and moves its own windows and Win+C needs an X key grab; Wayland allows
// neither. Under a Wayland session that also offers its X server, and unless the user chose
// a platform, the program runs on that X server.
bool ShouldUseXServer(const QProcessEnvironment& environment);

// Sets QT_QPA_PLATFORM to xcb when ShouldUseXServer says so; before QApplication exists.
void ChooseDisplayPlatform();

}  // namespace lanchat
