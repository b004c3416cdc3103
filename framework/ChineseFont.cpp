/*
 * Builds the program's 12-pixel font, and on the first call registers installed substitute faces
 * under both names that family goes by, so the text still renders where that family is absent.
 */
#include "framework/ChineseFont.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace lanchat {

QFont SongTi12() {
    static const bool substituted = [] {
        const QStringList installed{u"AR PL UMing CN"_s, u"WenQuanYi Micro Hei"_s,
                                    u"Noto Sans CJK SC"_s};
        QFont::insertSubstitutions(u"宋体"_s, installed);
        QFont::insertSubstitutions(u"SimSun"_s, installed);
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(u"宋体"_s);
    font.setPixelSize(12);
    return font;
}

}  // namespace lanchat
