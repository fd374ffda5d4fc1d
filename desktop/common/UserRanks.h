#pragma once
// Ranks of the local users, in the order they are offered: 20 common, 10 senior, 0 super user.
// Ranks only label users; "admin" of rank 0 is the supervisor.
#include <QList>
#include <QPair>
#include <QString>

namespace UserRanks {
inline constexpr int kSuper = 0;
inline constexpr const char* kSupervisor = "admin";
// (rank, translation key), in display order.
const QList<QPair<int, QString>>& names();
// The translated name; empty for a rank not in the list.
QString displayName(int rank);
} // namespace UserRanks
