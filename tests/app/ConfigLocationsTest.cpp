/*
 * Checks where ConfigLocations::Choose puts the settings file and the ordered list of
 * predefined-text files, from the program's path, a flag and an environment. With the flag true
 * both files sit beside the program, named after it; with it false they follow the XDG folders. It
 * also checks that PredefinedTextsPath picks the first list entry whose file exists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/ConfigLocations.h"
#include "support/PrintQString.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// Starts from an empty environment, not the process's own, so results do not depend on the
// machine; HOME is always set first and a later entry of the same name replaces it.
QProcessEnvironment Environment(std::initializer_list<std::pair<QString, QString>> variables) {
    QProcessEnvironment environment;
    environment.insert(u"HOME"_s, u"/home/ann"_s);
    for (const auto& [name, value] : variables) {
        environment.insert(name, value);
    }
    return environment;
}

TEST(ConfigLocations, AWritableCopyKeepsItsFilesBesideItself) {
    // XDG_CONFIG_HOME is set here to show it is ignored when the flag is true.
    const ConfigLocations locations = ConfigLocations::Choose(
        u"/opt/chat/lanchat"_s, true, Environment({{u"XDG_CONFIG_HOME"_s, u"/cfg"_s}}));
    EXPECT_EQ(locations.settingsPath, u"/opt/chat/lanchat.ini"_s);
    EXPECT_EQ(locations.predefinedTextsPaths, QStringList{u"/opt/chat/lanchat.txt"_s});
}

TEST(ConfigLocations, AnInstalledProgramUsesTheXdgFolders) {
    struct Case {
        const char* what;
        QProcessEnvironment environment;
        QString settings;
        QStringList texts;
    };
    // XDG_CONFIG_DIRS is split at ':' in order; "rel:/b:" shows relative and empty entries
    // dropped, and a list with nothing left falls back to /etc/xdg, as when unset.
    const Case cases[] = {
        {"nothing set",
         Environment({}),
         u"/home/ann/.config/lanchat/lanchat.ini"_s,
         {u"/home/ann/.config/lanchat/lanchat.txt"_s, u"/etc/xdg/lanchat/lanchat.txt"_s}},
        {"both set",
         Environment({{u"XDG_CONFIG_HOME"_s, u"/cfg"_s}, {u"XDG_CONFIG_DIRS"_s, u"/a:/b"_s}}),
         u"/cfg/lanchat/lanchat.ini"_s,
         {u"/cfg/lanchat/lanchat.txt"_s, u"/a/lanchat/lanchat.txt"_s, u"/b/lanchat/lanchat.txt"_s}},
        // Relative paths are ignored, as if unset.
        {"relative paths",
         Environment({{u"XDG_CONFIG_HOME"_s, u"cfg"_s}, {u"XDG_CONFIG_DIRS"_s, u"rel:/b:"_s}}),
         u"/home/ann/.config/lanchat/lanchat.ini"_s,
         {u"/home/ann/.config/lanchat/lanchat.txt"_s, u"/b/lanchat/lanchat.txt"_s}},
        {"only relative system folders",
         Environment({{u"XDG_CONFIG_DIRS"_s, u"rel"_s}}),
         u"/home/ann/.config/lanchat/lanchat.ini"_s,
         {u"/home/ann/.config/lanchat/lanchat.txt"_s, u"/etc/xdg/lanchat/lanchat.txt"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigLocations locations =
            ConfigLocations::Choose(u"/usr/bin/lanchat"_s, false, c.environment);
        EXPECT_EQ(locations.settingsPath, c.settings);
        EXPECT_EQ(locations.predefinedTextsPaths, c.texts);
    }
}

TEST(ConfigLocations, TheUsersOwnTextsComeFirstThenTheSystemsThenNone) {
    QTemporaryDir folder;
    const QString own = folder.filePath(u"own.txt"_s);
    const QString system = folder.filePath(u"system.txt"_s);
    // Neither file exists yet: with none existing the first entry is returned; with only the
    // system file, that one; with both, the user's again.
    const ConfigLocations locations{{}, {own, system}};
    EXPECT_EQ(locations.PredefinedTextsPath(), own);
    // The temporary QFile creates an empty file and closes it when destroyed.
    QFile(system).open(QIODevice::WriteOnly);
    EXPECT_EQ(locations.PredefinedTextsPath(), system);
    QFile(own).open(QIODevice::WriteOnly);
    EXPECT_EQ(locations.PredefinedTextsPath(), own);
}

TEST(ConfigLocations, ThisBuildKeepsItsFilesBesideItself) {
    const ConfigLocations locations = ConfigLocations::ForThisProgram();
    // The running test binary is the program here, and this build expects the beside-itself
    // layout.
    EXPECT_EQ(locations.settingsPath, QCoreApplication::applicationDirPath() + u'/' +
                                          QCoreApplication::applicationName() + u".ini"_s);
}

}  // namespace
}  // namespace lanchat
