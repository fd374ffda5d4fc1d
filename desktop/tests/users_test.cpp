// Users and ranks over a real database file: the supervisor check, who may be deleted, and the dialog's
// refusals and stored forms.
#include "AppSettings.h"
#include "BackgroundCall.h"
#include "GuiStallMeter.h"
#include "QtTestEnv.h"
#include "UserDialog.h"
#include "UserManagerWidget.h"
#include "UserRules.h"
#include "database_manager.h"
#include "db_settings.h"
#include "db_test_support.h"
#include "dbimpl.h"
#include "password_hash.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <future>
#include <iostream>
#include <thread>

#include <time.h>

namespace {

class UsersTest : public WorkDirTest {
protected:
    // The users' database in memory where the system has a folder there: the page stores a user on the window's
    // thread, and a loaded machine's disk can hold that write for 80 ms, which is not the hash a stall test looks
    // for.
    QTemporaryDir memory{QStringLiteral("/dev/shm/pyrosight-users-XXXXXX")};
    QString dbFile() const { return (memory.isValid() ? memory : tmp).filePath(QStringLiteral("users.db")); }
    void SetUp() override
    {
        WorkDirTest::SetUp();
        db = std::make_unique<DatabaseManager>(
            std::make_shared<DBImpl>(dbFile(), QStringLiteral("users")));
        for (const char* n : {"ann", "bob", "cid", "dan", "eve"}) {
            DbUser u(20, QLatin1String(n), QStringLiteral("pw_") + QLatin1String(n));
            ASSERT_TRUE(db->addUser(u));
        }
        ASSERT_TRUE(db->updateUserByName(QStringLiteral("admin"), admin(QStringLiteral("boss_pw"))));
    }
    DbUser admin(const QString& password, int rank = 0)
    {
        DbUser a(rank, QStringLiteral("admin"), password);
        return a;
    }
    UserRules rules(const QString& current, const QString& typed, bool answer = true)
    {
        return UserRules(db.get(), current, [this, typed, answer](QString& p) {
            ++asked;
            p = typed;
            return answer;
        }, [this] { ++wrong; });
    }
    // The supervisor check to its end (the hash runs off this thread).
    static bool verified(const UserRules& r)
    {
        BackgroundCall hashing;
        int result = -1;
        r.verifySupervisor(hashing, [&](bool passed) { result = passed; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result >= 0; }, 20000));
        return result == 1;
    }
    // Until the page's hashes have ended.
    static void settle(UserManagerWidget& page)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.hashing(); }, 20000));
    }
    std::unique_ptr<DatabaseManager> db;
    int asked = 0;
    int wrong = 0;
};

TEST_F(UsersTest, SupervisorCheckAlwaysAsksAndUsesTheStoredHash)
{
    DbUser stored;
    ASSERT_TRUE(db->findUserByName(QStringLiteral("admin"), stored));
    EXPECT_TRUE(PasswordHash::isHash(stored.password));

    struct { const char* current; const char* typed; bool answer; bool pass; int wrong; } cases[] = {
        {"admin", "boss_pw", true, true, 0},  // the configured name grants nothing by itself
        {"admin", "nope", true, false, 1},
        {"ann", "boss_pw", true, true, 0},
        {"ann", "boss_pw", false, false, 0},  // cancelled
        {"ann", "", true, false, 1}};
    for (const auto& c : cases) {
        asked = wrong = 0;
        EXPECT_EQ(verified(rules(QLatin1String(c.current), QLatin1String(c.typed), c.answer)), c.pass)
            << c.current << " " << c.typed;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(wrong, c.wrong);
    }

    // Without an "admin" of rank 0 the check fails without asking.
    ASSERT_TRUE(db->updateUserByName(QStringLiteral("admin"), admin(QStringLiteral("boss_pw"), 10)));
    asked = 0;
    EXPECT_FALSE(verified(rules(QStringLiteral("admin"), QStringLiteral("boss_pw"))));
    EXPECT_EQ(asked, 0);
}

// A new installation's supervisor password is the built-in one: the page says so until it is changed.
TEST_F(UsersTest, ThePageTellsWhileTheSupervisorHasTheBuiltInPassword)
{
    DatabaseManager fresh(std::make_shared<DBImpl>(tmp.filePath(QStringLiteral("new.db")), QStringLiteral("new")));
    EXPECT_TRUE(fresh.verifyPassword(QStringLiteral("admin"), DbSettings::current().builtInPassword));
    UserManagerWidget page(&fresh);
    page.show();
    settle(page);
    EXPECT_TRUE(page.builtInPasswordNotice()->isVisible());
    EXPECT_TRUE(page.builtInPasswordNotice()->text().contains("built-in password"));
    page.hide();
    ASSERT_TRUE(fresh.updateUserByName(QStringLiteral("admin"), admin(QStringLiteral("changed_pw"))));
    page.show();
    settle(page);
    EXPECT_FALSE(page.builtInPasswordNotice()->isVisible());

    UserManagerWidget changed(db.get());  // the fixture's admin has its own password
    changed.show();
    settle(changed);
    EXPECT_FALSE(changed.builtInPasswordNotice()->isVisible());
}

TEST_F(UsersTest, AdminAndTheCurrentUserAreNeverDeleted)
{
    AppSettings::instance().localUser = QStringLiteral("bob");
    UserManagerWidget page(db.get());
    page.prompt = [](QString& p) { p = QStringLiteral("boss_pw"); return true; };
    page.confirmDelete = [] { return true; };
    page.show();
    QTableWidget* t = page.table();
    ASSERT_EQ(t->rowCount(), 6);
    auto names = [t] {
        QStringList n;
        for (int r = 0; r < t->rowCount(); ++r)
            n << t->item(r, 0)->text();
        return n;
    };
    const QStringList before = names();
    ASSERT_EQ(before.first(), "admin");
    auto select = [t](int r) {
        t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // admin, bob (current) and the users in rows 2 and 5 (neither of them bob).
    const int bob = before.indexOf("bob");
    ASSERT_GE(bob, 0);
    QList<int> others;
    for (int r = 1; r < before.size() && others.size() < 2; ++r)
        if (r != bob && (others.isEmpty() || r > others.last() + 1))
            others << r;
    // Delete stays disabled while the first selected row is admin's, so admin comes last.
    for (int r : others + QList<int>{bob, 0})
        select(r);
    const QStringList expectedGone = {before[others[0]], before[others[1]]};
    page.findChild<QToolButton*>("btnDelete")->click();
    settle(page);
    QStringList after = names();
    for (const QString& n : expectedGone)
        EXPECT_FALSE(after.contains(n)) << n.toStdString();
    EXPECT_TRUE(after.contains("admin"));
    EXPECT_TRUE(after.contains("bob"));
    EXPECT_EQ(after.size(), 6 - expectedGone.size());
    std::list<DbUser> all;
    ASSERT_TRUE(db->allUsers(all));
    EXPECT_EQ(int(all.size()), after.size());

    // A wrong supervisor password deletes nothing.
    page.prompt = [](QString& p) { p = QStringLiteral("bad"); return true; };
    page.wrongPassword = [] {};
    t->clearSelection();
    select(after.indexOf(after.filter(QRegularExpression("^(ann|cid|dan|eve)$")).first()));
    page.findChild<QToolButton*>("btnDelete")->click();
    settle(page);
    EXPECT_EQ(names(), after);
}

// A database that is only busy is told as busy, and nothing it did not do is shown as done: deleting users
// while another program holds the file locked leaves them in the table (and able to log in), and a
// supervisor check that cannot reach the database in time is no "Password error.".
TEST_F(UsersTest, ABusyDatabaseIsToldAndNothingItRefusedIsShownAsDone)
{
    AppSettings::instance().localUser = QStringLiteral("bob");
    UserManagerWidget page(db.get());
    page.confirmDelete = [] { return true; };
    int wrongPasswords = 0;
    page.wrongPassword = [&] { ++wrongPasswords; };
    QStringList told;
    page.notice = [&](const QString& title, const QString& text) { told << title + " / " + text; };
    page.show();
    QTableWidget* t = page.table();
    auto rowOf = [t](const QString& name) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == name)
                return r;
        return -1;
    };
    auto deleteUser = [&](const QString& name) {
        t->clearSelection();
        t->selectionModel()->select(t->model()->index(rowOf(name), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        page.findChild<QToolButton*>("btnDelete")->click();
        settle(page);
    };
    const QString file = dbFile();
    auto stored = [&](const QString& name) {
        return dbtest::sqlite3(file, QStringLiteral("SELECT count(*) FROM base_user WHERE name='%1'").arg(name));
    };

    // The file locked by another program while deleting.
    page.prompt = [](QString& p) { p = QStringLiteral("boss_pw"); return true; };
    {
        dbtest::LockHolder holder(file, dbtest::LockHolder::Writer);
        ASSERT_TRUE(holder.holds()) << holder.why();
        deleteUser(QStringLiteral("ann"));
    }
    EXPECT_GE(rowOf(QStringLiteral("ann")), 0) << "a user the database kept left the table";
    EXPECT_EQ(stored(QStringLiteral("ann")), "1");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("busy")) << told[0].toStdString();
    EXPECT_EQ(wrongPasswords, 0);
    deleteUser(QStringLiteral("ann"));  // trying again works
    EXPECT_EQ(rowOf(QStringLiteral("ann")), -1);
    EXPECT_EQ(stored(QStringLiteral("ann")), "0");
    EXPECT_EQ(told.size(), 1);

    // The manager's lock held by a record in progress through the whole supervisor check: the right
    // password is not called wrong. (Last: the page does not wait again for a while after that.)
    std::promise<void> taken, release;
    std::thread recorder;
    page.prompt = [&](QString& p) {
        recorder = std::thread([&] {
            std::lock_guard<std::mutex> l(db->mutex);
            taken.set_value();
            release.get_future().wait();
        });
        taken.get_future().wait();
        p = QStringLiteral("boss_pw");
        return true;
    };
    deleteUser(QStringLiteral("cid"));
    release.set_value();
    recorder.join();
    EXPECT_EQ(wrongPasswords, 0) << "a busy database told as a wrong password";
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].contains("busy")) << told[1].toStdString();
    EXPECT_GE(rowOf(QStringLiteral("cid")), 0);
    EXPECT_EQ(stored(QStringLiteral("cid")), "1");
}

// The processor time the calling thread spends in `work`, in milliseconds.
qint64 threadCpuMs(const std::function<void()>& work)
{
    timespec before{}, after{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    work();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return qint64(after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
}

// A stored value in the earlier hash form with `rounds` rounds: a check of it takes as long as one of a strong hash
// on a slow machine.
QString slowHash(const QString& password, int rounds)
{
    const QByteArray salt(16, '\x5a'), typed = password.toUtf8();
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(typed.constData(), typed.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                      salt.size(), rounds, EVP_sha256(), key.size(), reinterpret_cast<unsigned char*>(key.data()));
    return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// The window never waits for a password hash: not at the page's first show (the built-in password notice), not
// for a wrong supervisor password nor a right one, not for a new user's password; the page says it is checking,
// and every outcome is what the hash says.
TEST_F(UsersTest, TheWindowNeverWaitsForAPasswordHash)
{
    // The strong hash of a real installation, timed here by the processor time it takes (which a loaded machine
    // stretches far less than the clock time); the supervisor's stored value takes about 1 s of it.
    const qint64 strongMs = std::max<qint64>(1, threadCpuMs([] {
        EXPECT_FALSE(PasswordHash::make(QStringLiteral("x"), 600000).isEmpty());
    }));
    const int rounds = int(std::clamp<qint64>(600000 * 1000 / strongMs, 2000000, 10000000));
    const QString builtIn = DbSettings::current().builtInPassword;
    ASSERT_TRUE(db->updateUserByName(QStringLiteral("admin"), admin(slowHash(builtIn, rounds))));
    std::cout << "[ hash     ] strong hash " << strongMs << " ms of processor time; the supervisor's takes "
              << rounds << " rounds\n";
    DbUser stored;

    UserManagerWidget page(db.get());
    QString typed;
    page.prompt = [&](QString& p) { p = typed; return true; };
    int wrong = 0, dialogs = 0;
    page.wrongPassword = [&] { ++wrong; };
    page.runDialog = [&](UserDialog&) { ++dialogs; return int(QDialog::Rejected); };
    // Each step under a meter of its own, its longest stall bounded well under the hash it waits for. A bound
    // taken from the step's own time would grow with the load as the meter's stall does not (it leaves out the
    // time the thread stood ready), so a hash on the window's thread would pass beside busy processors.
    auto during = [&](const char* what, const std::function<void()>& act, const std::function<bool()>& done,
                      qint64 boundMs) {
        GuiStallMeter meter;
        QElapsedTimer step;
        step.start();
        QTimer::singleShot(0, act);
        EXPECT_TRUE(meter.runUntil(done, 30000)) << what;
        const qint64 stepMs = step.elapsed();
        std::cout << "[ stall    ] " << what << ": longest " << meter.text() << " of " << stepMs << " ms\n";
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(boundMs))
            << what << ": the window waited for a hash";
    };

    during("first show", [&] { page.show(); }, [&] { return page.builtInPasswordNotice()->isVisible(); }, 300);
    EXPECT_FALSE(page.hashing());

    QToolButton* add = page.findChild<QToolButton*>(QStringLiteral("btnAdd"));
    typed = QStringLiteral("bad_pw");
    bool checkingShown = false;
    during("wrong supervisor password", [&] {
        add->click();
        checkingShown = page.checkingNotice()->isVisible() && !add->isEnabled();
    }, [&] { return wrong > 0; }, 300);
    EXPECT_TRUE(checkingShown) << "the page did not say it was checking";
    EXPECT_EQ(wrong, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(page.checkingNotice()->isVisible());
    EXPECT_TRUE(add->isEnabled());

    typed = builtIn;
    during("right supervisor password", [&] { add->click(); }, [&] { return dialogs > 0; }, 300);
    EXPECT_EQ(wrong, 1);
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(db->findUserByName(QStringLiteral("admin"), stored));
    EXPECT_TRUE(PasswordHash::isCurrent(stored.password)) << "the earlier form was not rewritten";
    EXPECT_TRUE(PasswordHash::verify(builtIn, stored.password));

    // A new user's password with the strong hash of a real installation, the longest a new password's hash can be:
    // on the window's thread it stalls it for 150 ms or more on a fast machine, loaded or not, while the step
    // stalls it for under 15 ms beside four busy loops when the hash runs elsewhere.
    DbSettings strong = DbSettings::current();
    const DbSettings light = strong;
    strong.passwordIterations = 600000;
    DbSettings::set(strong);
    UserDialog dialog(db.get(), UserDialog::Add, true, nullptr);
    dialog.findChild<QLineEdit*>("editUserName")->setText(QStringLiteral("fay"));
    dialog.findChild<QLineEdit*>("editPassword")->setText(QStringLiteral("fay_pw"));
    dialog.findChild<QLineEdit*>("editPassword2")->setText(QStringLiteral("fay_pw"));
    bool waitShown = false;
    during("new user's password", [&] {
        dialog.findChild<QPushButton*>("buttonOK")->click();
        waitShown = !dialog.isEnabled() && dialog.cursor().shape() == Qt::BusyCursor;
        dialog.reject(); // the dialog stays until its password is stored
    }, [&] { return dialog.result() == QDialog::Accepted; }, 80);
    DbSettings::set(light);
    EXPECT_TRUE(waitShown) << "the dialog did not show the wait";
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(db->verifyPassword(QStringLiteral("fay"), QStringLiteral("fay_pw")));
}

TEST_F(UsersTest, DialogRefusesBadEntriesAndKeepsWhatEditingMustKeep)
{
    QStringList said;
    auto run = [&](UserDialog& d, const QString& name, const QString& p1, const QString& p2) {
        d.notice = [&](const QString& title, const QString&) { said << title; };
        d.findChild<QLineEdit*>("editUserName")->setText(name);
        d.findChild<QLineEdit*>("editPassword")->setText(p1);
        d.findChild<QLineEdit*>("editPassword2")->setText(p2);
        d.findChild<QPushButton*>("buttonOK")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.hashing(); }, 20000));
        return d.result() == QDialog::Accepted;
    };
    // The titles the user reads in each language, never the translation keys behind them.
    struct { const char* name; const char* p1; const char* p2; const char* en; const char* zh; } refused[] = {
        {"", "abc", "abc", "Name error", "用户名错误"}, {"ann", "abc", "abc", "Name error", "用户名错误"},
        {"fay", "abc", "abd", "Password error", "密码错误"}, {"fay", "", "", "Password error", "密码错误"}};
    for (const char* language : {"en", "zh"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/res/language/tr_%1.qm").arg(QLatin1String(language))));
        QCoreApplication::installTranslator(&translator);
        for (const auto& c : refused) {
            said.clear();
            UserDialog d(db.get(), UserDialog::Add, true, nullptr);
            EXPECT_FALSE(run(d, QLatin1String(c.name), QLatin1String(c.p1), QLatin1String(c.p2))) << c.name;
            EXPECT_EQ(said, QStringList{QString::fromUtf8(*language == 'e' ? c.en : c.zh)}) << c.name << language;
        }
        QCoreApplication::removeTranslator(&translator);
    }
    UserDialog add(db.get(), UserDialog::Add, true, nullptr);
    ASSERT_TRUE(run(add, QStringLiteral("fay"), QStringLiteral("fay_pw"), QStringLiteral("fay_pw")));
    EXPECT_TRUE(db->verifyPassword(QStringLiteral("fay"), QStringLiteral("fay_pw")));

    // The name validator: 2 to 32 word characters.
    QLineEdit* nameEdit = add.findChild<QLineEdit*>("editUserName");
    int pos = 0;
    for (const auto& [text, ok] : std::vector<std::pair<QString, bool>>{
             {"a", false}, {"ab", true}, {QString(32, 'x'), true}, {QString(33, 'x'), false}, {"a b", false}}) {
        QString t = text;
        EXPECT_EQ(nameEdit->validator()->validate(t, pos) == QValidator::Acceptable, ok) << text.toStdString();
    }

    // Editing keeps the last login and the description; a non-super user is not offered "Super User";
    // a super user keeps its rank.
    ASSERT_TRUE(db->updateLastLogin(QStringLiteral("ann")));
    auto ann = std::make_shared<DbUser>();
    ASSERT_TRUE(db->findUserByName(QStringLiteral("ann"), *ann));
    const QString lastLogin = ann->last_login_time;
    ASSERT_FALSE(lastLogin.isEmpty());
    UserDialog edit(db.get(), UserDialog::Edit, true, ann);
    QComboBox* type = edit.findChild<QComboBox*>("comboUserType");
    EXPECT_EQ(type->findData(0), -1);
    EXPECT_TRUE(type->isEnabled());
    edit.findChild<QLineEdit*>("editPhone")->setText(QStringLiteral("555"));
    edit.findChild<QPushButton*>("buttonOK")->click();
    ASSERT_EQ(edit.result(), QDialog::Accepted);
    DbUser again;
    ASSERT_TRUE(db->findUserByName(QStringLiteral("ann"), again));
    EXPECT_EQ(again.phone, "555");
    EXPECT_EQ(again.last_login_time, lastLogin);
    EXPECT_TRUE(db->verifyPassword(QStringLiteral("ann"), QStringLiteral("pw_ann")));

    auto boss = std::make_shared<DbUser>();
    ASSERT_TRUE(db->findUserByName(QStringLiteral("admin"), *boss));
    UserDialog superEdit(db.get(), UserDialog::Edit, true, boss);
    EXPECT_FALSE(superEdit.findChild<QComboBox*>("comboUserType")->isEnabled());
    EXPECT_EQ(superEdit.findChild<QComboBox*>("comboUserType")->currentData().toInt(), 0);
}

} // namespace
