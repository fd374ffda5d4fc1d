#pragma once
// Values of the storage that the program's settings may set before the database is opened.

#include <QString>

struct DbSettings {
    // Initial password of the built-in account "admin", written (hashed) when the account is created.
    QString builtInPassword = QStringLiteral("qzvkp");
    // PBKDF2 rounds of newly written password hashes: the hash form with the smallest count not below it
    // (each hash records its own count).
    int passwordIterations = 600000;
    // Every commit flushed to the disk before it returns (SQLite synchronous FULL). Off only to measure
    // what the flush costs.
    bool durableCommits = true;

    static DbSettings current();
    static void set(const DbSettings& settings);
};
