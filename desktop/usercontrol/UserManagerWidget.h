#pragma once
// The user management page: the table of local users with add, update and delete.
// Adding, deleting and editing another user pass the supervisor check first; the current user edits
// itself without it and cannot change its own type. "admin" and the current user are never deleted.
#include "UserRules.h"

#include <QWidget>
#include <functional>
#include <memory>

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
    void editSelected();
    void showBuiltInPasswordNotice();
    void tellBusy() const;

    DatabaseManager* m_db;
    QToolButton* btnAdd;
    QToolButton* btnUpdate;
    QToolButton* btnDelete;
    QTableWidget* tableWidget;
    QLabel* labelBuiltInPassword;
};
