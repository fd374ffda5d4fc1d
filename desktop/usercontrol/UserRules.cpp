/*
 * Decides who may be deleted and whether the supervisor's password was entered correctly, with no
 * widgets of its own apart from the default prompt. Database reads and writes stay on the calling
 * thread, while the hash runs through a BackgroundCall that works on copied strings. Results
 * arrive through the done callback, which may run before the method returns or later, so callers
 * must handle both orders.
 */
#include "UserRules.h"

#include "BackgroundCall.h"
#include "UserRanks.h"
#include "database_manager.h"
#include "db_settings.h"
#include "password_hash.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>

UserRules::UserRules(DatabaseManager* db, QString currentUser, Prompt prompt, Notice wrongPassword, Notice busy)
    : m_db(db), m_current(std::move(currentUser)), m_prompt(std::move(prompt)), m_wrong(std::move(wrongPassword)),
      m_busy(std::move(busy))
{
}

// Fails when the user can't be read and also when the account exists but lacks the top rank. Only
// a busy database is reported to the user.
bool UserRules::findSupervisor(DbUser& admin) const
{
    if (!m_db->findUserByName(QLatin1String(UserRanks::kSupervisor), admin)) {
        if (m_db->lastFailureBusy() && m_busy)
            m_busy();
        return false;
    }
    return admin.rank == UserRanks::kSuper;
}

// A missing database, a running hash, a failed lookup or a cancelled prompt gives done(false) at
// once, without the wrong-password notice. That notice is kept for an entry that was really
// compared.
void UserRules::verifySupervisor(BackgroundCall& hashing, std::function<void(bool)> done) const
{
    DbUser admin;
    if (!m_db || hashing.busy() || !findSupervisor(admin))
        return done(false);
    QString entered;
    if (!m_prompt || !m_prompt(entered))
        return done(false);
    // The entry is checked against the value stored now, read on this thread: the database is waited for
    // briefly here, and a busy one is told as such.
    if (!findSupervisor(admin))
        return done(false);
    // Callers may use a temporary UserRules that is gone before the hash ends, so the callback
    // holds a copy instead of this.
    const UserRules self = *this;
    const QString stored = admin.password;
    hashing.start<PasswordHash::Checked>([entered, stored] { return PasswordHash::check(entered, stored); },
                                         [self, stored, done](PasswordHash::Checked c) {
                                             if (!c.matches) {
                                                 // Called before the notice so that the page leaves
                                                 // its checking state first.
                                                 done(false);
                                                 if (self.m_wrong)
                                                     self.m_wrong();
                                                 return;
                                             }
                                             // A busy database keeps the earlier form until the next check.
                                             if (!c.upgraded.isEmpty())
                                                 self.m_db->upgradePassword(QLatin1String(UserRanks::kSupervisor),
                                                                            stored, c.upgraded);
                                             done(true);
                                         });
}

// Returns true if the answer was given or a check was started. False means the hash couldn't start
// and done won't be called for this request. An unreadable supervisor counts as not having the
// built-in password.
bool UserRules::supervisorHasBuiltInPassword(BackgroundCall& hashing, std::function<void(bool)> done) const
{
    DbUser admin;
    if (!m_db || !m_db->findUserByName(QLatin1String(UserRanks::kSupervisor), admin)) {
        done(false);
        return true;
    }
    // The answer is kept for the stored value it was given for (GUI thread).
    static QString checkedStored, checkedBuiltIn;
    // Shared by all instances. An unchanged password is answered without hashing, while a changed
    // one differs from checkedStored and is hashed again.
    static bool builtIn = false;
    const QString initial = DbSettings::current().builtInPassword;
    if (admin.password == checkedStored && initial == checkedBuiltIn) {
        done(builtIn);
        return true;
    }
    const QString stored = admin.password;
    return hashing.start<bool>([initial, stored] { return PasswordHash::verify(initial, stored); },
                               [initial, stored, done](bool result) {
                                   builtIn = result;
                                   // Records the value that was hashed, not the current one, so a
                                   // password changed meanwhile still misses the cache.
                                   checkedStored = stored;
                                   checkedBuiltIn = initial;
                                   done(result);
                               });
}

// Keeps the order and drops duplicates: with ann as current user, a selection of the supervisor,
// ann, bob and bob gives just bob. Names are compared case-sensitively.
QStringList UserRules::deletable(const QStringList& selected) const
{
    QStringList names;
    for (const QString& n : selected)
        if (n != QLatin1String(UserRanks::kSupervisor) && n != m_current && !names.contains(n))
            names << n;
    return names;
}

// The returned function keeps the parent pointer, so the parent must outlive it. Cancelling leaves
// password untouched, while OK on an empty field returns true and the empty entry is checked like
// any other.
UserRules::Prompt UserRules::dialogPrompt(QWidget* parent)
{
    return [parent](QString& password) {
        QInputDialog dlg(parent, Qt::Dialog | Qt::WindowCloseButtonHint);
        dlg.setWindowTitle(QCoreApplication::translate("UserManagerWidget", "User verification"));
        dlg.setLabelText(QCoreApplication::translate("UserManagerWidget", "Please enter the supervisor's password"));
        dlg.setTextEchoMode(QLineEdit::Password);
        dlg.setOkButtonText(QCoreApplication::translate("UserManagerWidget", "OK"));
        dlg.setCancelButtonText(QCoreApplication::translate("UserManagerWidget", "Cancel"));
        if (dlg.exec() != QDialog::Accepted)
            return false;
        password = dlg.textValue();
        return true;
    };
}
