/*
 * Runs ShouldUseXServer over a table of environments. Among these cases only a non-empty
 * WAYLAND_DISPLAY together with DISPLAY, and no QT_QPA_PLATFORM, gives true.
 */
#include <gtest/gtest.h>

#include "app/DisplayPlatform.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

TEST(DisplayPlatform, AWaylandSessionWithAnXServerRunsTheProgramOnIt) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<QString, QString>> variables;
        bool xServer;
    };
    // An empty WAYLAND_DISPLAY counts as unset, and any QT_QPA_PLATFORM wins over the detection.
    const Case cases[] = {
        {"Wayland with its X server",
         {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}, {u"DISPLAY"_s, u":0"_s}},
         true},
        {"Wayland without an X server", {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, false},
        {"an X session", {{u"DISPLAY"_s, u":0"_s}}, false},
        {"the user's own choice",
         {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s},
          {u"DISPLAY"_s, u":0"_s},
          {u"QT_QPA_PLATFORM"_s, u"wayland"_s}},
         false},
        {"set but empty", {{u"WAYLAND_DISPLAY"_s, u""_s}, {u"DISPLAY"_s, u":0"_s}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its environment from empty, so no variable from the machine or another
        // case leaks in.
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
        }
        EXPECT_EQ(ShouldUseXServer(environment), c.xServer);
    }
}

}  // namespace
}  // namespace lanchat
