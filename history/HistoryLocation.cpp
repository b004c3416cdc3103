/*
 * Builds the history path from XDG_DATA_HOME when that is absolute, and otherwise from HOME plus
 * .local/share, so HOME=/home/u gives /home/u/.local/share/lanchat/history.sqlite3.
 */
#include "history/HistoryLocation.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace lanchat {

QString HistoryFilePath(const QProcessEnvironment& environment) {
    const QString dataHome = environment.value(u"XDG_DATA_HOME"_s);
    const QString folder = QDir::isAbsolutePath(dataHome)
                               ? dataHome
                               : environment.value(u"HOME"_s) + u"/.local/share"_s;
    return folder + u"/lanchat/history.sqlite3"_s;
}

QString HistoryFilePath() {
    return HistoryFilePath(QProcessEnvironment::systemEnvironment());
}

}  // namespace lanchat
