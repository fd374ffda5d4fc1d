#pragma once
// Problems found while the program starts that the user is told about once, when the main window
// first shows. Collected before the Qt application exists, so they are kept as kinds and translated
// when shown. GUI thread only.
#include <QList>
#include <QString>

#include <functional>

namespace StartupNotices {

enum class Kind {
    ConfigKept,     // the configuration file was damaged; detail: where it was kept
    ConfigNotKept,  // the damaged file could not be kept aside, so it is not written over; detail: its path
    PasswordsKept,  // stored passwords could not be decrypted and are kept as stored; detail: the key file
    DatabaseKept,   // the records file could not be used and was moved aside; detail: where it was kept
    ValueReplaced,  // a value read from the file was refused and the built-in one used; text: what and where
};

struct Notice {
    Kind kind;
    QString detail;
    int count = -1;               // ConfigKept: the devices read from the damaged file
    std::function<QString()> text; // the notice's own words, made when shown (translated by then)
};

void add(Kind kind, const QString& detail);
void add(const Notice& notice);
// The notices so far; afterwards none are left.
QList<Notice> take();

} // namespace StartupNotices
