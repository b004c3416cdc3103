/*
 * Checks the data file paths and runtime folder that XdgFolders derives from a given environment.
 * With HOME alone, or with relative XDG_DATA_HOME and XDG_RUNTIME_DIR, data files go under
 * HOME/.local/share/lanchat and the runtime folder is empty. Absolute values are used as given,
 * with lanchat appended to the data home only.
 */
#include <gtest/gtest.h>

#include "common/XdgFolders.h"
#include "support/PrintQString.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// The configuration folders are checked through the program's settings locations.
TEST(XdgFoldersTest, TheDataFilesAndRuntimeFolderFollowTheVariablesAndIgnoreRelativeOnes) {
    struct Case {
        const char* what;
        QString dataHome;
        QString runtime;
        QString dataFolder;
        QString runtimeFolder;
    };
    const Case cases[] = {
        {"unset", {}, {}, u"/home/ann/.local/share/lanchat"_s, {}},
        {"relative", u"data"_s, u"run"_s, u"/home/ann/.local/share/lanchat"_s, {}},
        {"absolute", u"/srv/data"_s, u"/run/user/1000"_s, u"/srv/data/lanchat"_s,
         u"/run/user/1000"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, u"/home/ann"_s);
        // Every case gives both variables or neither, so one check decides for both.
        if (!c.dataHome.isEmpty()) {
            environment.insert(u"XDG_DATA_HOME"_s, c.dataHome);
            environment.insert(u"XDG_RUNTIME_DIR"_s, c.runtime);
        }
        const XdgFolders folders(environment);
        EXPECT_EQ(folders.HistoryFile(), c.dataFolder + u"/history.sqlite3"_s);
        EXPECT_EQ(folders.IdentityKeyFile(), c.dataFolder + u"/identity.key"_s);
        EXPECT_EQ(folders.PinsFile(), c.dataFolder + u"/trust.sqlite3"_s);
        EXPECT_EQ(folders.RuntimeFolder(), c.runtimeFolder);
    }
}

}  // namespace
}  // namespace lanchat
