#pragma once

// The layout of the history file, and how a file of an older layout is brought up to date.
// The file's user_version says which layout it has.
//
// Each line keeps its text once, as it was shown (code page 936); what it says in Unicode is
// decoded from that when it is read. Who said it, to whom and who kept it are numbers into
// small tables of their own. The full-text index holds every pair of neighbouring characters
// (TextSearch.h); it is filled after the lines are kept, as adding to it costs six times what
// keeping a line does, and a trigger takes lines out of it as they are deleted. An hour's
// first and last line stand in for an index of the times.

#include "sqlite/SqliteDatabase.h"

namespace lanchat {

inline constexpr int kHistorySchemaVersion = 3;

// Made by each connection before it touches the index: how it finds its terms and checks a
// candidate line for the text searched.
int AddHistoryTextSearch(SqliteDatabase& database);

// Inside a transaction: creates the layout in an empty file, or brings one of an older
// version to this one. SQLite's result code.
int BringLayoutUpToDate(SqliteDatabase& database, qint64 version);

// Inside a transaction: drops every table and makes them anew, empty.
int MakeLayoutAfresh(SqliteDatabase& database);

}  // namespace lanchat
