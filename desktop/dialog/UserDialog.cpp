/*
 * Collects a user's name, password, rank and contact data and stores them as a new or updated
 * database record. OK checks the fields and fills a fresh DbUser. An unchanged password goes
 * straight to store(); a new one is hashed through m_hashing first, and store() runs when the hash
 * arrives. Meanwhile the dialog is disabled and refuses to close. m_user is the record being
 * edited and, after a successful store, the one read back from the database.
 */
#include "UserDialog.h"

#include "BackgroundCall.h"
#include "UserRanks.h"
#include "Util.h"
#include "database_manager.h"
#include "db_settings.h"
#include "password_hash.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

// A user passed in Add mode is dropped, so a null m_user means a new user until store() succeeds.
UserDialog::UserDialog(DatabaseManager* db, Mode mode, bool typeSelectable, std::shared_ptr<DbUser> user,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint), m_db(db), m_mode(mode),
      m_user(mode == Edit ? std::move(user) : nullptr)
{
    setModal(true);
    resize(301, 257);
    setWindowTitle(tr("User Info"));
    auto* grid = new QGridLayout(this);
    auto addRow = [&](int row, const char* name, const char* text, QWidget* field, int span) {
        auto* label = new QLabel(tr(text), this);
        label->setObjectName(QLatin1String(name));
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, span);
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Limits what is typed, not what setText() puts in, so the stored password value filled in
    // below may break this pattern.
    const auto* word = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\w{2,32}$")), this);
    editUserName = edit("editUserName");
    editPassword = edit("editPassword");
    editPassword2 = edit("editPassword2");
    for (QLineEdit* e : {editUserName, editPassword, editPassword2})
        e->setValidator(word);
    editPassword->setEchoMode(QLineEdit::Password);
    editPassword2->setEchoMode(QLineEdit::Password);
    comboUserType = new QComboBox(this);
    comboUserType->setObjectName(QStringLiteral("comboUserType"));
    editPhone = edit("editPhone");
    editPhone->setMaxLength(32);
    editEmail = edit("editEmail");
    addRow(0, "labelUser", QT_TR_NOOP("User name"), editUserName, 2);
    addRow(1, "labelPassword", QT_TR_NOOP("Password"), editPassword, 2);
    addRow(2, "labelPassword2", QT_TR_NOOP("Repeat password"), editPassword2, 2);
    addRow(3, "labelUserType", QT_TR_NOOP("User type"), comboUserType, 2);
    addRow(4, "labelPhone", QT_TR_NOOP("Phone"), editPhone, 2);
    addRow(5, "labelEmail", QT_TR_NOOP("Email"), editEmail, 2);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("buttonOK"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    ok->setMinimumWidth(60);
    cancel->setMinimumWidth(60);
    grid->addWidget(ok, 6, 1);
    grid->addWidget(cancel, 6, 2);
    m_hashing = new BackgroundCall(this);
    QMetaObject::connectSlotsByName(this);

    // When editing, the super rank is listed only for a user who already has it, so nobody is
    // raised to it that way.
    const bool editingNonSuper = m_user && m_user->rank != UserRanks::kSuper;
    for (const auto& r : UserRanks::names()) {
        if (editingNonSuper && r.first == UserRanks::kSuper)
            continue;
        // The rank travels as item data, so selection and reading depend neither on the translated
        // name nor on the order.
        comboUserType->addItem(UserRanks::displayName(r.first), r.first);
    }
    if (m_user) {
        editUserName->setText(m_user->name);
        editEmail->setText(m_user->email);
        editPhone->setText(m_user->phone);
        // Both edits get the stored value, not a readable password. OK compares against it to see
        // whether the password was changed.
        editPassword->setText(m_user->password);
        editPassword2->setText(m_user->password);
        comboUserType->setCurrentIndex(comboUserType->findData(m_user->rank));
        // The update finds its row by this name, so it must stay as it was loaded.
        editUserName->setEnabled(false);
        comboUserType->setEnabled(typeSelectable && m_user->rank != UserRanks::kSuper);
    }
    notice = [this](const QString& title, const QString& text) {
        Util::messageBox(1500, title, text, QMessageBox::Information, QMessageBox::NoButton, this);
    };
}

// Callers only mark their texts with QT_TR_NOOP; the translation happens here. An empty notice
// makes this silent.
void UserDialog::say(const char* title, const char* text)
{
    if (notice)
        notice(tr(title), tr(text));
}

bool UserDialog::hashing() const { return m_hashing->busy(); }

// QDialog also sends Escape and the window's close button through here, so this one check covers
// them.
void UserDialog::reject()
{
    if (!hashing()) // the hash's end stores the user: the dialog stays until then
        QDialog::reject();
}

void UserDialog::setHashing(bool on)
{
    setEnabled(!on); // fields disabled on their own stay so
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void UserDialog::on_buttonOK_clicked()
{
    // A second OK during a hash would start another one and store twice.
    if (hashing())
        return;
    auto record = std::make_shared<DbUser>();
    record->name = editUserName->text();
    if (record->name.isEmpty()) {
        say(QT_TR_NOOP("nameError"), QT_TR_NOOP("Please check the user name."));
        editUserName->setFocus();
        return;
    }
    DbUser existing;
    // Checked only when adding, because an edited user would find its own row.
    if (m_mode == Add && m_db->findUserByName(record->name, existing)) {
        say(QT_TR_NOOP("nameError"), QT_TR_NOOP("User name has been already existed."));
        return;
    }
    const QString p1 = editPassword->text();
    const QString p2 = editPassword2->text();
    if (p1.isEmpty() || p2.isEmpty() || p1 != p2) {
        say(QT_TR_NOOP("passwordError"), QT_TR_NOOP("Please check the repeated password."));
        (p1.isEmpty() ? editPassword : editPassword2)->setFocus();
        return;
    }
    record->rank = comboUserType->currentData().toInt();
    record->phone = editPhone->text();
    record->email = editEmail->text();
    // Still the stored value, so it is kept as it is. Hashing it again would store a hash of a
    // hash, and the user's real password would no longer match.
    if (m_user && p1 == m_user->password) {
        record->password = m_user->password;
        store(record);
        return;
    }
    setHashing(true);
    // Read before the start and captured by value, so the hashing lambda touches neither the
    // dialog nor the settings.
    const int rounds = DbSettings::current().passwordIterations;
    m_hashing->start<QString>([p1, rounds] { return PasswordHash::make(p1, rounds); }, [this, record](QString hash) {
        // Comes before store(), so that the dialog is usable again if storing fails and it stays
        // open.
        setHashing(false);
        record->password = hash;
        store(record);
    });
}

// Success closes the dialog; a failure shows a message for the mode and leaves it open with the
// typed values.
void UserDialog::store(std::shared_ptr<DbUser> record)
{
    auto failed = [this] {
        say(m_mode == Add ? QT_TR_NOOP("addUserFail") : QT_TR_NOOP("updateUserFail"),
            m_mode == Add ? QT_TR_NOOP("Fail to add new user.") : QT_TR_NOOP("Fail to update user information."));
    };
    if (record->password.isEmpty()) // the hash failed
        return failed();
    record->create_time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    bool stored = false;
    if (m_mode == Add) {
        // The second call reads the stored row back into the record, and runs only if the write
        // succeeded.
        stored = m_db->addUser(*record) && m_db->findUserByName(record->name, *record);
    } else {
        // The form has no fields for these two, so they are carried over; the fresh record would
        // otherwise pass them on empty.
        record->last_login_time = m_user->last_login_time;
        record->decsription = m_user->decsription;
        stored = m_db->updateUserByName(record->name, *record) && m_db->findUserByName(record->name, *record);
    }
    if (!stored)
        return failed();
    // Replaced only on success, so after a failure the next OK still compares with the old
    // password.
    m_user = record;
    accept();
}
