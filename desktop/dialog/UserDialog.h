#pragma once
// Adds or edits one local user. Names and passwords are 2 to 32 word characters; the password is stored
// only as a salted hash (an unchanged pre-filled value stays as stored). A user of rank 0 keeps it, and a
// user of another rank is not offered "Super User". A new password is hashed off the GUI thread: meanwhile
// the dialog shows the wait, takes no input and does not close.
#include "db_records.h"

#include <QDialog>
#include <memory>

class BackgroundCall;
class DatabaseManager;
class QComboBox;
class QLineEdit;
class QPushButton;

class UserDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { Add, Edit };
    // `user` is the record edited (Edit) and ignored for Add.
    UserDialog(DatabaseManager* db, Mode mode, bool typeSelectable, std::shared_ptr<DbUser> user,
               QWidget* parent = nullptr);

    // The stored record once the dialog was accepted.
    std::shared_ptr<DbUser> user() const { return m_user; }

    // The message boxes of refused entries go here (tests); default Util::messageBox.
    std::function<void(const QString& title, const QString& text)> notice;

    // Whether a new password is being hashed.
    bool hashing() const;

public slots:
    void reject() override;

private slots:
    void on_buttonOK_clicked();
    void on_buttonCancel_clicked() { reject(); }

private:
    void say(const char* title, const char* text);
    void store(std::shared_ptr<DbUser> record);
    void setHashing(bool on);

    DatabaseManager* m_db;
    Mode m_mode;
    std::shared_ptr<DbUser> m_user;
    QLineEdit* editUserName;
    QLineEdit* editPassword;
    QLineEdit* editPassword2;
    QComboBox* comboUserType;
    QLineEdit* editPhone;
    QLineEdit* editEmail;
    BackgroundCall* m_hashing;
};
