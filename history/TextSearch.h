#pragma once

// How the history finds text. Chinese has no spaces to cut words at, so every pair of
// neighbouring characters of a line is a term of the full-text index, letters folded to one
// case. A search for two characters or more asks the index for the lines that hold every
// pair of its text, and checks each of those for the whole text; one character is looked
// for line by line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

namespace lanchat {

// The text as it is searched: Latin letters, and every other letter with a case, in one case.
QString FoldedForSearch(QStringView text);

// Calls term with each pair of neighbouring characters of the folded text, in UTF-8, until
// it returns false; whether it never did.
bool ForEachCharacterPair(QStringView folded, const std::function<bool(QByteArrayView pair)>& term);

// The terms of a line kept (code page 936) or of a query (UTF-8) for the index: the pairs of
// its folded text.
bool ForEachTerm(QByteArrayView text, bool query,
                 const std::function<bool(QByteArrayView pair)>& term);

// The index's query for the folded text: every pair of it, each quoted so that nothing in it
// is taken as query syntax. Empty for fewer than two characters.
QByteArray PairQuery(QStringView folded);

// Whether the code page 936 text holds the folded needle (UTF-8) once folded itself.
bool TextHolds(QByteArrayView cp936, QByteArrayView foldedNeedle);

}  // namespace lanchat
