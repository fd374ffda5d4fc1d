/*
 * Shows the users in a table and carries out add, edit and delete through modal dialogs and the
 * database. An action on another user goes through afterSupervisorCheck, which asks for the
 * password, blocks the page while the hash runs and then continues in a callback. Since that
 * callback can run much later, actions carry user names rather than row numbers and look the row
 * up again at the end. A second, independent background call decides whether the built-in password
 * notice is visible.
 */
#include "UserManagerWidget.h"

#include "AppSettings.h"
#include "BackgroundCall.h"
#include "NoFocusDelegate.h"
#include "UserDialog.h"
#include "UserRanks.h"
#include "Util.h"
#include "database_manager.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {
// Turns a stored UTC time into local time: at UTC+2, "2024-01-01 23:30:00" becomes "2024-01-02
// 01:30:00". Text that doesn't parse, an empty one included, comes back unchanged.
QString utcToLocal(const QString& utc)
{
    QDateTime t = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return utc;
    // The parsed time counts as local until this relabels it as UTC without moving the clock
    // digits. Without it toLocalTime() would change nothing.
    t.setTimeSpec(Qt::UTC);
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace

UserManagerWidget::UserManagerWidget(DatabaseManager* db, QWidget* parent) : QWidget(parent), m_db(db)
{
    resize(816, 534);
    auto* grid = new QGridLayout(this);
    auto* buttons = new QHBoxLayout;
    // The object name has to equal the middle part of the on_<name>_clicked slot. The labels are
    // only marked with QT_TR_NOOP at the call and translated here, because tr() is given a
    // variable that the translation tools can't read.
    auto tool = [this, buttons](const char* name, const char* text, const char* icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(tr(text));
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setMinimumSize(88, 36);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = tool("btnAdd", QT_TR_NOOP("Add"), ":/res/add.png");
    btnUpdate = tool("btnUpdate", QT_TR_NOOP("Update"), ":/res/refresh.png");
    btnDelete = tool("btnDelete", QT_TR_NOOP("Delete"), ":/res/delete.png");
    buttons->addStretch();
    btnUpdate->setEnabled(false);
    btnDelete->setEnabled(false);
    grid->addLayout(buttons, 0, 0);

    // The seven columns must stay in step with the header labels and with the texts array and loop
    // bound in setRow().
    tableWidget = new QTableWidget(0, 7, this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setHorizontalHeaderLabels({tr("User Name"), tr("Type"), tr("Phone"), tr("Email"), tr("Created"),
                                            tr("Last Login"), tr("Description")});
    tableWidget->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section {\npadding:3px;\nmargin:0px;\ncolor:#DCDCDC;\nborder:0px solid #242424;\n"
        "background: #646464;\n}"));
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setTabKeyNavigation(false);
    tableWidget->setDropIndicatorShown(false);
    // selectedRows() returns only rows selected across all columns, so the button states, editing
    // and deleting rely on whole-row selection.
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tableWidget->horizontalHeader()->setHighlightSections(false);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->setAlternatingRowColors(true);
    tableWidget->setItemDelegate(new NoFocusDelegate(tableWidget));
    grid->addWidget(tableWidget, 1, 0);
    labelBuiltInPassword = new QLabel(
        tr("The supervisor \"admin\" still has the built-in password of a new installation. Change it: "
           "select admin, click Update and enter a new password twice."),
        this);
    labelBuiltInPassword->setObjectName(QStringLiteral("labelBuiltInPassword"));
    labelBuiltInPassword->setWordWrap(true);
    labelBuiltInPassword->setStyleSheet(QStringLiteral("color: rgb(255, 170, 0);"));
    labelBuiltInPassword->hide();
    grid->addWidget(labelBuiltInPassword, 2, 0);
    labelChecking = new QLabel(tr("Checking the supervisor's password..."), this);
    labelChecking->setObjectName(QStringLiteral("labelChecking"));
    labelChecking->setWordWrap(true);
    labelChecking->hide();
    grid->addWidget(labelChecking, 3, 0);
    // Two separate calls, so that a running notice check doesn't keep the supervisor check from
    // starting.
    m_supervisorCheck = new BackgroundCall(this);
    m_noticeCheck = new BackgroundCall(this);
    // Must come after the children are created and named: it connects only those it finds at this
    // moment.
    QMetaObject::connectSlotsByName(this);

    prompt = UserRules::dialogPrompt(this);
    wrongPassword = [this] {
        Util::messageBox(1000, tr("Password verification"), tr("Password error."), QMessageBox::Warning,
                         QMessageBox::NoButton, this);
    };
    notice = [this](const QString& title, const QString& text) {
        Util::messageBox(3000, title, text, QMessageBox::Warning, QMessageBox::Ok, this);
    };
    // Closing the box or pressing Escape counts as Cancel, so only an explicit OK deletes.
    confirmDelete = [this] {
        QMessageBox box(QMessageBox::Information, tr("Delete user"), tr("Are you sure to delete selected user?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        return box.exec() == QMessageBox::Ok;
    };
    runDialog = [](UserDialog& d) { return d.exec(); };
}

// Built anew for each use, so a changed current user or a replaced hook takes effect at the next
// action.
UserRules UserManagerWidget::rules() const
{
    return UserRules(m_db, AppSettings::instance().localUser, prompt, wrongPassword, [this] { tellBusy(); });
}

void UserManagerWidget::tellBusy() const
{
    notice(tr("Database busy"), tr("The database is busy at the moment; nothing was changed. Please try again."));
}

// Overwrites an existing row, or appends when row equals rowCount(). A larger value would insert
// nothing.
void UserManagerWidget::setRow(int row, const DbUser& user)
{
    if (row >= tableWidget->rowCount())
        tableWidget->insertRow(row);
    const QString rank = UserRanks::displayName(user.rank);
    const QString texts[] = {user.name, rank, user.phone, user.email, utcToLocal(user.create_time),
                             utcToLocal(user.last_login_time), user.decsription};
    for (int c = 0; c < 7; ++c) {
        // A rank without a display name leaves the cell without an item. takeItem() hands over
        // ownership, so the old item is deleted here, and deleting null for a new row does
        // nothing.
        if (c == 1 && rank.isEmpty()) {
            delete tableWidget->takeItem(row, c);
            continue;
        }
        tableWidget->setItem(row, c, new QTableWidgetItem(texts[c]));
    }
}

// Reloads the table at every show event, so changes made elsewhere appear then. With no database
// or a failed read the table stays empty.
void UserManagerWidget::showEvent(QShowEvent* event)
{
    tableWidget->clearContents();
    tableWidget->setRowCount(0);
    std::list<DbUser> users;
    if (m_db && m_db->allUsers(users)) {
        int row = 0;
        for (const DbUser& u : users)
            setRow(row++, u);
    }
    showBuiltInPasswordNotice();
    QWidget::showEvent(event);
}

bool UserManagerWidget::hashing() const { return m_supervisorCheck->busy() || m_noticeCheck->busy(); }

// A request refused while a check runs sets m_noticeAgain, and the running check's callback then
// asks once more. Several refused requests thus collapse into one repeat. The flag is cleared
// before the repeat so that the repeat can set it again.
void UserManagerWidget::showBuiltInPasswordNotice()
{
    const bool started = rules().supervisorHasBuiltInPassword(*m_noticeCheck, [this](bool builtIn) {
        labelBuiltInPassword->setVisible(builtIn);
        if (m_noticeAgain) {
            m_noticeAgain = false;
            showBuiltInPasswordNotice();
        }
    });
    if (!started)
        m_noticeAgain = true;
}

void UserManagerWidget::setChecking(bool on)
{
    labelChecking->setVisible(on);
    btnAdd->setEnabled(!on);
    tableWidget->setEnabled(!on);
    if (on) {
        btnUpdate->setEnabled(false);
        btnDelete->setEnabled(false);
    } else {
        // Update and Delete depend on the selection, so the handler works them out again instead
        // of simply enabling them.
        on_tableWidget_itemSelectionChanged();
    }
}

void UserManagerWidget::afterSupervisorCheck(std::function<void()> then)
{
    // verifySupervisor() answers a busy call with done(false), which would run setChecking(false)
    // and unlock the page in the middle of the first check. This return prevents that.
    if (m_supervisorCheck->busy())
        return;
    rules().verifySupervisor(*m_supervisorCheck, [this, then](bool passed) {
        setChecking(false);
        if (passed)
            then();
    });
    // Tested after the call because a cancelled prompt or a failed lookup runs the callback before
    // verifySupervisor() returns. Locking the page beforehand would show the checking text behind
    // the prompt.
    if (m_supervisorCheck->busy())
        setChecking(true); // the prompt was answered: the hash runs
}

int UserManagerWidget::rowOf(const QString& name) const
{
    for (int r = 0; r < tableWidget->rowCount(); ++r)
        if (tableWidget->item(r, 0) && tableWidget->item(r, 0)->text() == name)
            return r;
    return -1;
}

// Delete stays off when the first selected row is row 0. This is only a first filter: deletable()
// checks the names again on the click.
void UserManagerWidget::on_tableWidget_itemSelectionChanged()
{
    const QModelIndexList rows = tableWidget->selectionModel()->selectedRows();
    btnUpdate->setEnabled(!rows.isEmpty());
    btnDelete->setEnabled(!rows.isEmpty() && rows.first().row() != 0);
}

void UserManagerWidget::on_btnAdd_clicked()
{
    afterSupervisorCheck([this] {
        UserDialog dialog(m_db, UserDialog::Add, true, nullptr, this);
        if (runDialog(dialog) == QDialog::Accepted && dialog.user())
            setRow(tableWidget->rowCount(), *dialog.user());
    });
}

void UserManagerWidget::on_btnUpdate_clicked()
{
    editSelected();
}

void UserManagerWidget::on_tableWidget_cellDoubleClicked(int, int)
{
    editSelected();
}

// Edits only the first selected row. The name is captured instead of the row, since the table may
// be reloaded before the check finishes.
void UserManagerWidget::editSelected()
{
    const QModelIndexList rows = tableWidget->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int row = rows.first().row();
    const QString name = tableWidget->item(row, 0) ? tableWidget->item(row, 0)->text() : QString();
    if (rules().isCurrentUser(name))
        edit(name, true);
    else
        afterSupervisorCheck([this, name] { edit(name, false); });
}

void UserManagerWidget::edit(const QString& name, bool self)
{
    auto user = std::make_shared<DbUser>();
    // The record is read afresh rather than taken from the table, which may be out of date. A busy
    // database is told apart from a user who no longer exists.
    if (!m_db->findUserByName(name, *user)) {
        if (m_db->lastFailureBusy()) {
            tellBusy();
            return;
        }
        Util::messageBox(1500, tr("User verification"), tr("User does not exist!"), QMessageBox::Information,
                         QMessageBox::Ok, this);
        return;
    }
    UserDialog dialog(m_db, UserDialog::Edit, !self, user, this);
    if (runDialog(dialog) == QDialog::Accepted && dialog.user()) {
        // Searched under the old name, which the table still shows even if the dialog changed it.
        // A result of -1 skips the table update.
        const int row = rowOf(name);
        if (row >= 0)
            setRow(row, *dialog.user());
        // The edit may have changed the supervisor's password, so the notice is checked again.
        showBuiltInPasswordNotice();
    }
}

void UserManagerWidget::on_btnDelete_clicked()
{
    QStringList selected;
    for (const QModelIndex& index : tableWidget->selectionModel()->selectedRows()) {
        if (const QTableWidgetItem* item = tableWidget->item(index.row(), 0))
            selected << item->text();
    }
    // Filtering comes before the question, so a selection of protected users only ends without
    // asking anything.
    const QStringList names = rules().deletable(selected);
    if (names.isEmpty() || !confirmDelete())
        return;
    afterSupervisorCheck([this, names] {
        // The table shows what the database holds: rows go only with the users deleted.
        if (!m_db->deleteUsers(names)) {
            if (m_db->lastFailureBusy())
                tellBusy();
            else
                notice(tr("Delete user"), tr("Fail to delete the selected users."));
            return;
        }
        QList<int> gone;
        for (const QString& name : names)
            if (const int row = rowOf(name); row >= 0)
                gone << row;
        std::sort(gone.begin(), gone.end());
        // Removes from the bottom up, because each removal shifts the rows below it. With rows 2
        // and 5, removing 2 first would move the other user to row 4 and row 5 would be the wrong
        // one.
        for (int i = gone.size() - 1; i >= 0; --i)
            tableWidget->removeRow(gone[i]);
    });
}
