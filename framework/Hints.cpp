/*
 * Stores a widget's hint as a dynamic property and splits it at the first bar into tooltip and
 * status text; StatusTextAt walks up the parent chain to the first widget whose hint is non-empty.
 */
#include "framework/Hints.h"

#include <QVariant>
#include <QWidget>

namespace lanchat {

namespace {
constexpr const char* kHintProperty = "lanchatHint";
}

void SetHint(QWidget* widget, const QString& hint) {
    widget->setProperty(kHintProperty, hint);
}

void SetHintWithTooltip(QWidget* widget, const QString& hint) {
    SetHint(widget, hint);
    widget->setToolTip(TooltipOf(hint));
}

QString HintOf(const QWidget* widget) {
    return widget->property(kHintProperty).toString();
}

QString TooltipOf(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    // For "Close|Closes the window" the tooltip is "Close" and the status text is "Closes the
    // window"; without a bar, both are the whole hint.
    return bar < 0 ? hint : hint.first(bar);
}

QString StatusTextOf(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.sliced(bar + 1);
}

QString StatusTextAt(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QString hint = HintOf(widget);
        if (!hint.isEmpty()) {
            return StatusTextOf(hint);
        }
    }
    return {};
}

}  // namespace lanchat
