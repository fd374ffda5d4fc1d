#include "UserRules.h"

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

bool UserRules::verifySupervisor() const
{
    if (!m_db)
        return false;
    auto tellBusy = [this] {
        if (m_busy)
            m_busy();
        return false;
    };
    DbUser admin;
    if (!m_db->findUserByName(QLatin1String(UserRanks::kSupervisor), admin))
        return m_db->lastFailureBusy() ? tellBusy() : false;
    if (admin.rank != UserRanks::kSuper)
        return false;
    QString entered;
    if (!m_prompt || !m_prompt(entered))
        return false;
    if (m_db->verifyPassword(QLatin1String(UserRanks::kSupervisor), entered))
        return true;
    if (m_db->lastFailureBusy())
        return tellBusy();
    if (m_wrong)
        m_wrong();
    return false;
}

bool UserRules::supervisorHasBuiltInPassword() const
{
    DbUser admin;
    if (!m_db || !m_db->findUserByName(QLatin1String(UserRanks::kSupervisor), admin))
        return false;
    // A hash check is slow by design: the answer is kept for the stored value it was given for (GUI thread).
    static QString checkedStored, checkedBuiltIn;
    static bool builtIn = false;
    const QString initial = DbSettings::current().builtInPassword;
    if (admin.password != checkedStored || initial != checkedBuiltIn) {
        builtIn = PasswordHash::verify(initial, admin.password);
        checkedStored = admin.password;
        checkedBuiltIn = initial;
    }
    return builtIn;
}

QStringList UserRules::deletable(const QStringList& selected) const
{
    QStringList names;
    for (const QString& n : selected)
        if (n != QLatin1String(UserRanks::kSupervisor) && n != m_current && !names.contains(n))
            names << n;
    return names;
}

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
