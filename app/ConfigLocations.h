#pragma once

// Where the program keeps its profile and finds its prepared texts. A copy that may write
// beside itself (a build folder, a portable copy) keeps both files there, named after the
// program; an installed one keeps them in the user's XDG configuration folder, and falls back
// to the system's prepared texts.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lanchat {

struct ConfigLocations {
    QString settingsPath;
    // Candidates in order: the first that exists is read.
    QStringList predefinedTextsPaths;

    // The first candidate that exists, or the first one when none does.
    QString PredefinedTextsPath() const;

    // besideProgram: the copy keeps its files next to its executable.
    static ConfigLocations Choose(const QString& executablePath, bool besideProgram,
                                  const QProcessEnvironment& environment);

    // For this process: beside the program when its folder is writable and is not the folder
    // the program is installed to (which root, too, may write to).
    static ConfigLocations ForThisProgram();
};

}  // namespace lanchat
