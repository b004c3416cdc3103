#pragma once

// Hints have two parts split at the first "|": the tooltip before it, the status text after
// it (the whole hint when there is no "|").

#include <QString>

class QWidget;

namespace lanchat {

// Hints feed the status panel only: no pop-up, unless the control switches tooltips on.
void SetHint(QWidget* widget, const QString& hint);
// The caption buttons show the part before "|" as a tooltip too.
void SetHintWithTooltip(QWidget* widget, const QString& hint);
QString HintOf(const QWidget* widget);

QString TooltipOf(const QString& hint);
QString StatusTextOf(const QString& hint);

// The status text of the widget, or of the nearest enclosing one with a hint; empty when
// none has one.
QString StatusTextAt(const QWidget* widget);

}  // namespace lanchat
