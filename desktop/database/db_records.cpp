/*
 * Stamps a new user's creation moment in UTC, to the second, in both constructors.
 */
#include "db_records.h"

#include "db_time.h"

DbUser::DbUser() : create_time(DbTime::currentDateTimeText(true, false)) {}

DbUser::DbUser(int rank_, const QString& name_, const QString& password_)
    : rank(rank_), name(name_), password(password_), create_time(DbTime::currentDateTimeText(true, false)) {}
