#pragma once
// Who may change which users. The current user is the configuration's `localUser`, a plain text anyone
// can edit, so it grants nothing: adding, deleting and editing others always asks for the supervisor's
// password, checked against the database's stored hash. A hash is slow by design: it runs off the GUI thread
// (on a BackgroundCall of the caller's) and the answer comes back on the GUI thread.
#include <QString>
#include <QStringList>

#include <functional>

class BackgroundCall;
class DatabaseManager;
struct DbUser;

class UserRules {
public:
    // Asks for the supervisor's password; false when the user cancels.
    using Prompt = std::function<bool(QString& password)>;
    // Tells the user the password was wrong.
    using Notice = std::function<void()>;

    // `busy`: tells the user the database could not be reached in time, so nothing was checked.
    UserRules(DatabaseManager* db, QString currentUser, Prompt prompt, Notice wrongPassword, Notice busy = {});

    // Asks for the supervisor's password and checks it on `hashing`; `done` runs on the GUI thread with
    // whether it passed (at once when nothing is left to check), and a wrong password is told right after it.
    // Fails silently when no "admin" of rank 0 exists; a database that is only busy is told as such, never as
    // a wrong password. Nothing is asked while `hashing` is busy.
    void verifySupervisor(BackgroundCall& hashing, std::function<void(bool passed)> done) const;
    // Whether "admin" still has the built-in password a new installation gives it (the storage setting
    // DbSettings::builtInPassword); `done` runs on the GUI thread, at once when the stored value was checked
    // before, and not at all while `hashing` is busy (false is returned then).
    bool supervisorHasBuiltInPassword(BackgroundCall& hashing, std::function<void(bool builtIn)> done) const;
    // The names among `selected` that may be deleted: never "admin", never the current user.
    QStringList deletable(const QStringList& selected) const;
    bool isCurrentUser(const QString& name) const { return name == m_current; }

    // The masked modal prompt of the program.
    static Prompt dialogPrompt(class QWidget* parent);

private:
    // The supervisor's record when "admin" of rank 0 exists; a busy database is told.
    bool findSupervisor(DbUser& admin) const;

    DatabaseManager* m_db;
    QString m_current;
    Prompt m_prompt;
    Notice m_wrong;
    Notice m_busy;
};
