#pragma once
// The user management page: the table of local users with add, update and delete.
// Adding, deleting and editing another user pass the supervisor check first; the current user edits
// itself without it and cannot change its own type. "admin" and the current user are never deleted.
// The password hashes run off the GUI thread: while the supervisor's password is checked the page says so and
// takes no other action; the built-in password notice appears once its check is done.
#include "UserRules.h"

#include <QWidget>
#include <functional>
#include <memory>

class BackgroundCall;
class DatabaseManager;
class QLabel;
class QTableWidget;
class QToolButton;
class UserDialog;
struct DbUser;

class UserManagerWidget : public QWidget {
    Q_OBJECT
public:
    explicit UserManagerWidget(DatabaseManager* db, QWidget* parent = nullptr);

    // Hooks for the modal parts (tests replace them): the supervisor prompt, the wrong-password notice,
    // the deletion question, running a dialog (default exec()) and the page's other messages.
    UserRules::Prompt prompt;
    UserRules::Notice wrongPassword;
    std::function<void(const QString& title, const QString& text)> notice;
    std::function<bool()> confirmDelete;
    std::function<int(UserDialog&)> runDialog;

    QTableWidget* table() const { return tableWidget; }
    // Shown while the supervisor "admin" still has the built-in password of a new installation.
    QLabel* builtInPasswordNotice() const { return labelBuiltInPassword; }
    // Shown while the supervisor's password is being checked.
    QLabel* checkingNotice() const { return labelChecking; }
    // Whether a password hash of the page is running (the supervisor check, the built-in password notice).
    bool hashing() const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_tableWidget_itemSelectionChanged();
    void on_btnAdd_clicked();
    void on_btnUpdate_clicked();
    void on_tableWidget_cellDoubleClicked(int row, int column);
    void on_btnDelete_clicked();

private:
    UserRules rules() const;
    void setRow(int row, const DbUser& user);
    int rowOf(const QString& name) const;
    void editSelected();
    void edit(const QString& name, bool self);
    // Runs `then` once the supervisor check passed; the page shows the check and waits for nothing meanwhile.
    void afterSupervisorCheck(std::function<void()> then);
    void setChecking(bool on);
    void showBuiltInPasswordNotice();
    void tellBusy() const;

    DatabaseManager* m_db;
    QToolButton* btnAdd;
    QToolButton* btnUpdate;
    QToolButton* btnDelete;
    QTableWidget* tableWidget;
    QLabel* labelBuiltInPassword;
    QLabel* labelChecking;
    BackgroundCall* m_supervisorCheck;
    BackgroundCall* m_noticeCheck;
    bool m_noticeAgain = false; // shown again while its check ran: check the stored value once more
};
