#pragma once

#include <QString>

namespace lanchat {

// The program's title: what start-up names it, with the version added by the main window.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace lanchat
