#pragma once

#include <QString>
#include <ostream>

// Failures show texts as text, quoted so that blanks at either end can be seen.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
