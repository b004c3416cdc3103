#include "history/HistorySchema.h"

#include <sqlite3.h>

#include "history/TextSearch.h"

namespace lanchat {

namespace {

// panes: 1 shown in the public pane, 2 in the for-me pane, 4 private, 8 came or went sealed,
// 16 suspect (a plain line that cannot be what it claims).
// detail=none keeps the index to the lines each pair occurs in, which is all a search asks.
// Merging its segments 16 at a time rather than 4 halves what adding to it costs.
// Lines are added and deleted, never changed. The index holds the lines up to indexed.upto:
// they are added to it after they are kept (HistoryStore::IndexUntil), and the trigger takes
// them out of it as they go, as SQLite's documentation of external-content tables does.
constexpr const char* kLayout = R"sql(
CREATE TABLE speakers(
  id INTEGER PRIMARY KEY,
  address BLOB NOT NULL,
  nickname BLOB NOT NULL,
  machine_id BLOB NOT NULL,
  UNIQUE(address, nickname, machine_id));
CREATE INDEX speakers_by_nickname ON speakers(nickname);
CREATE TABLE addresses(
  id INTEGER PRIMARY KEY,
  address BLOB NOT NULL UNIQUE);
CREATE TABLE lines(
  id INTEGER PRIMARY KEY,
  kept_ms INTEGER NOT NULL,
  utc_offset INTEGER NOT NULL,
  panes INTEGER NOT NULL,
  speaker INTEGER NOT NULL REFERENCES speakers,
  target INTEGER NOT NULL REFERENCES addresses,
  face INTEGER NOT NULL,
  text BLOB NOT NULL,
  local INTEGER NOT NULL REFERENCES addresses,
  not_kept INTEGER NOT NULL DEFAULT 0,
  not_kept_from INTEGER NOT NULL DEFAULT 0);
CREATE INDEX lines_by_speaker ON lines(speaker, kept_ms);
CREATE TABLE hours(
  hour INTEGER PRIMARY KEY,
  first_id INTEGER NOT NULL,
  last_id INTEGER NOT NULL);
CREATE VIRTUAL TABLE lines_text USING fts5(
  text, content='lines', content_rowid='id', tokenize='lanchat_pairs', detail=none,
  columnsize=0);
INSERT INTO lines_text(lines_text, rank) VALUES('automerge', 16);
CREATE TABLE indexed(upto INTEGER NOT NULL);
INSERT INTO indexed VALUES(0);
CREATE TRIGGER lines_ad AFTER DELETE ON lines WHEN old.id <= (SELECT upto FROM indexed) BEGIN
  INSERT INTO lines_text(lines_text, rowid, text) VALUES('delete', old.id, old.text);
END;
CREATE TRIGGER lines_hour AFTER INSERT ON lines BEGIN
  INSERT INTO hours VALUES(new.kept_ms / 3600000, new.id, new.id) ON CONFLICT(hour) DO UPDATE
    SET first_id = min(first_id, excluded.first_id), last_id = max(last_id, excluded.last_id);
END;
)sql";

constexpr const char* kDropLayout = R"sql(
DROP TABLE lines_text;
DROP TABLE indexed;
DROP TABLE lines;
DROP TABLE hours;
DROP TABLE speakers;
DROP TABLE addresses;
)sql";

// Version 1 kept each line's text twice, in code page 936 and in Unicode, its participants'
// names and addresses in full, and a trigram index of the Unicode text.
constexpr const char* kFromVersion1 = R"sql(
DROP TABLE lines_text;
DROP INDEX lines_by_time;
DROP INDEX lines_by_sender;
DROP INDEX lines_by_nickname;
ALTER TABLE lines RENAME TO lines_v1;
)sql";

constexpr const char* kFromVersion1Lines = R"sql(
INSERT INTO speakers(address, nickname, machine_id)
  SELECT DISTINCT sender, nickname, machine_id FROM lines_v1;
INSERT OR IGNORE INTO addresses(address)
  SELECT target FROM lines_v1 UNION SELECT local_address FROM lines_v1;
INSERT INTO lines(id, kept_ms, utc_offset, panes, speaker, target, face, text, local)
  SELECT v.id, v.kept_ms, v.utc_offset, v.panes | (CASE WHEN v.private THEN 4 ELSE 0 END),
         s.id, t.id, v.face, v.text, a.id
  FROM lines_v1 v
  JOIN speakers s ON s.address = v.sender AND s.nickname = v.nickname
    AND s.machine_id = v.machine_id
  JOIN addresses t ON t.address = v.target
  JOIN addresses a ON a.address = v.local_address
  ORDER BY v.id;
DROP TABLE lines_v1;
)sql";

}  // namespace

int AddHistoryTextSearch(SqliteDatabase& database) {
    const int code = database.AddTokenizer("lanchat_pairs", &ForEachTerm);
    return code == SQLITE_OK ? database.AddPredicate("lanchat_holds", &TextHolds) : code;
}

int BringLayoutUpToDate(SqliteDatabase& database, qint64 version) {
    if (version == 0) {
        return database.Execute(kLayout);
    }
    // Version 2 had neither mark: its lines, and version 1's, stay unmarked as they were kept.
    // The tables are those of version 2, and the new number keeps the file from a program
    // that would show a suspect line as plain.
    int code = SQLITE_OK;
    if (version == 1) {
        code = database.Execute(kFromVersion1);
        if (code == SQLITE_OK) {
            code = database.Execute(kLayout);
        }
        if (code == SQLITE_OK) {
            code = database.Execute(kFromVersion1Lines);
        }
    }
    return code;
}

int MakeLayoutAfresh(SqliteDatabase& database) {
    const int code = database.Execute(kDropLayout);
    return code == SQLITE_OK ? database.Execute(kLayout) : code;
}

}  // namespace lanchat
