#pragma once
// The SQLite handle under a Qt SQL connection, for what Qt does not tell or do (the code of a failed commit,
// an open transaction, how the connection closes). Kept out of the headers the tests include, where the name
// sqlite3 means the command-line tool.
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// Null when the connection has none.
inline sqlite3* handleOf(const QSqlDatabase& db) {
    if (!db.isValid() || !db.driver()) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}
