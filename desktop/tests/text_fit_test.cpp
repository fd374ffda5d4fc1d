// Every page of the main window and every dialog, in Chinese and in English, under the program's style sheet
// and fonts: no label, button, group title, tab, header section or read-only field shows less than its
// whole text. With PYRO_SHOTS_DIR set, each page and dialog is also saved there as a picture (the whole
// screen on a real X server, the window itself offscreen).
#include "AboutUsWidget.h"
#include "AddEditDeviceDialog.h"
#include "AddEditRoi.h"
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "EventWait.h"
#include "HumanbodyDialog.h"
#include "MainWindow.h"
#include "NetConfigDialog.h"
#include "ObjectStatisticWidget.h"
#include "PaletteDialog.h"
#include "QtTestEnv.h"
#include "Startup.h"
#include "UserDialog.h"
#include "database_manager.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

int textWidth(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

QString name(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

// The texts of `root`'s visible widgets that do not fit, one line each.
QStringList cutTexts(QWidget* root)
{
    QStringList cuts;
    auto cut = [&](const QWidget* w, const QString& text, int need, int have) {
        cuts << QStringLiteral("%1 \"%2\": needs %3, has %4").arg(name(w), text).arg(need).arg(have);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty() || l->wordWrap() || Qt::mightBeRichText(text))
                continue;
            const int need = textWidth(fm, text);
            const int have = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0);
            if (need > have)
                cut(l, text, need, have);
            const int lines = int(text.count(QLatin1Char('\n'))) + 1;
            if (lines * fm.height() > l->contentsRect().height() + 2)
                cut(l, text + QStringLiteral(" (height)"), lines * fm.height(), l->contentsRect().height());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = b->text().remove(QLatin1Char('&'));
            if (text.isEmpty())
                continue;
            int need = fm.horizontalAdvance(text);
            int have = b->width();
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            if (qobject_cast<QCheckBox*>(b)) {
                have = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width();
            } else if (qobject_cast<QRadioButton*>(b)) {
                have = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
            } else if (auto* t = qobject_cast<QToolButton*>(b)) {
                if (t->toolButtonStyle() == Qt::ToolButtonIconOnly && !t->icon().isNull())
                    continue;
                // A tool button's style sheet padding and border take their share on both sides.
                have = b->width() - 12;
                if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !t->icon().isNull())
                    need += t->iconSize().width() + 4;
            } else {
                have = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
                if (!b->icon().isNull())
                    need += b->iconSize().width() + 4;
            }
            if (need > have)
                cut(b, text, need, have);
            if (fm.height() > b->height())
                cut(b, text + QStringLiteral(" (height)"), fm.height(), b->height());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const int need = fm.horizontalAdvance(g->title()) + 16;
            if (!g->title().isEmpty() && need > g->width())
                cut(g, g->title(), need, g->width());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QString text = tabs->tabText(i).remove(QLatin1Char('&'));
                const int need = fm.horizontalAdvance(text) + 16;
                if (need > tabs->tabRect(i).width())
                    cut(tabs, text, need, tabs->tabRect(i).width());
            }
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (h->orientation() != Qt::Horizontal || !h->model())
                continue;
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i))
                    continue;
                const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
                const int need = fm.horizontalAdvance(text) + 8;
                if (!text.isEmpty() && need > h->sectionSize(i))
                    cut(h, text, need, h->sectionSize(i));
            }
            // Cells of the same table: the texts the header's sections hold below them.
            if (auto* view = qobject_cast<QAbstractItemView*>(h->parentWidget())) {
                const QFontMetrics cells(view->font());
                for (int row = 0; row < h->model()->rowCount(); ++row)
                    for (int col = 0; col < h->count(); ++col) {
                        const QString text = h->model()->index(row, col).data().toString();
                        const int need = cells.horizontalAdvance(text) + 8;
                        if (!text.isEmpty() && need > h->sectionSize(col))
                            cut(view, text, need, h->sectionSize(col));
                    }
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // A field the program fills and the user cannot edit must show all of it.
            if (!e->isReadOnly() && e->isEnabled())
                continue;
            const int need = fm.horizontalAdvance(e->text());
            const int have = e->width() - 10;
            if (!e->text().isEmpty() && need > have)
                cut(e, e->text(), need, have);
        }
    }
    return cuts;
}

class TextFit : public WorkDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        writeConfig(QByteArray(R"({"appLanguage": LANG, "devices": [
            {"userId": "__", "group": "Gate", "name": "Gate 1", "irSerialNum": "1", "irIpAddr": "127.0.0.41"}]})")
                        .replace("LANG", language() == QLatin1String("zh") ? "0" : "1"));
        AppSettings::instance().load();
        DeviceRegistry::instance().load();
        ASSERT_EQ(AppSettings::instance().appLanguage, language() == QLatin1String("zh") ? 0 : 1);
        auto* app = static_cast<QApplication*>(QCoreApplication::instance());
        Startup::loadStyleSheet(*app);
        Startup::installTranslators(*app, first, second);
        shots = qEnvironmentVariable("PYRO_SHOTS_DIR");
        onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        // Offscreen, the program's font is the one it gets on an X server without a desktop.
        if (!onScreen)
            QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&second);
        QCoreApplication::removeTranslator(&first);
        qApp->setStyleSheet(QString());
        WorkDirTest::TearDown();
    }
    QString language() const { return QLatin1String(GetParam()); }

    // Lets layouts settle, checks `w` and keeps a picture of it. A loaded machine may lay a dialog out late (its
    // rows a few pixels high at first), so a cut is told only if it is still there after a few seconds.
    void check(QWidget* w, const QString& what)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QStringList cuts;
        waitUntil([&] { return (cuts = cutTexts(w)).isEmpty(); }, 3000);
        for (const QString& c : cuts)
            ADD_FAILURE() << language().toStdString() << ", " << what.toStdString() << ": " << c.toStdString();
        if (!shots.isEmpty()) {
            const QPixmap picture = onScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : w->grab();
            picture.save(QStringLiteral("%1/%2-%3.png").arg(shots, language(), what));
        }
    }
    // Shows a dialog beside the window, checks it and closes it.
    void checkDialog(QWidget* dialog, const QString& what)
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        dialog->move(200, 150);
        check(dialog, what);
        dialog->close();
    }

    QTranslator first, second;
    QString shots;
    bool onScreen = false;
};

TEST_P(TextFit, EveryPageAndDialogShowsItsWholeTexts)
{
    MainWindow window;
    if (onScreen) {
        // Shown maximised fills the screen's free area also where no window manager maximises it.
        window.showMaximizedOnScreen();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(window.frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
    } else {
        window.resize(1280, 1024);
        window.show();
    }
    Ui::MainWindow* ui = window.form();
    struct Page { const char* name; QToolButton* button; };
    const Page pages[] = {{"live-view", ui->buttonMain}, {"devices", ui->buttonOnlineDevice},
                          {"users", ui->buttonUser}, {"settings", ui->buttonSetting}};
    for (const Page& p : pages) {
        p.button->click();
        if (QLatin1String(p.name) == QLatin1String("settings")) {
            // Every tab of the settings page, one after the other.
            for (const char* tabsName : {"tabWidgetExternalDevice", "tabWidgetParameters"}) {
                auto* tabs = window.findChild<QTabWidget*>(QLatin1String(tabsName));
                ASSERT_NE(tabs, nullptr) << tabsName;
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    check(&window, QStringLiteral("settings-%1").arg(tabs->widget(i)->objectName()));
                }
                tabs->setCurrentIndex(0);
            }
        } else {
            check(&window, QLatin1String(p.name));
        }
    }
    ui->buttonMain->click();

    RoiAlarmSettings alarm;
    alarm.low[0] = 35000;
    alarm.high[0] = 37500;
    alarm.high[1] = 3000000;
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> dialogs = {
        {"about", [&] { return new AboutUsWidget(&window); }},
        {"device-add", [&] { return new AddEditDeviceDialog(QStringLiteral("Gate"), &window); }},
        {"device-edit",
         [&] { return new AddEditDeviceDialog(QStringLiteral("Gate"), QStringLiteral("Gate 1"), &window); }},
        {"region", [&] { return new AddEditRoi({}, "face 1", alarm, QRect(39, 178, 81, 22), 100, &window); }},
        {"palette", [&] { return new PaletteDialog(&window); }},
        {"network", [&] { return new NetConfigDialog(_IpV4Cfg{}, &window); }},
        {"user-add", [&] {
             return new UserDialog(DatabaseManager::instance().get(), UserDialog::Add, true, nullptr, &window);
         }},
        {"humanbody", [&] { return new HumanbodyDialog(&window); }},
    };
    for (const auto& [what, make] : dialogs) {
        std::unique_ptr<QWidget> dialog(make());
        checkDialog(dialog.get(), QLatin1String(what));
        // A hint reads as a hint, not as typed text.
        if (QLatin1String(what) == QLatin1String("device-add")) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("editName"));
            ASSERT_NE(name, nullptr);
            EXPECT_FALSE(name->placeholderText().isEmpty());
            EXPECT_NE(name->palette().color(QPalette::PlaceholderText), name->palette().color(QPalette::Text));
        }
    }
    window.closeWithoutAsking();
}

// What the desk shows of refused and limited input, the about window opened from its button, the tree
// menu, the mute button's two states and the statistics panel's boxes: each whole, and pictured.
TEST_P(TextFit, RefusalsMenusAndStatesShowTheirWholeTexts)
{
    AppSettings::instance().isShowColorbar = true;  // the disabled box shows its state
    MainWindow window;
    if (onScreen)
        window.showMaximizedOnScreen();
    else {
        window.resize(1280, 1024);
        window.show();
    }
    Ui::MainWindow* ui = window.form();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // Runs `trigger`, which opens a modal box or menu; the box is checked and pictured, then closed.
    int shown = 0;
    auto modal = [&](const QString& what, const std::function<void()>& trigger) {
        const int before = shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                           : QApplication::activeModalWidget();
            if (!w || !w->isVisible() || shown != before)
                return;
            ++shown;
            // On a real X server the picture is taken once the box is on the screen.
            waitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 3000);
            if (!shots.isEmpty())
                w->grab().save(QStringLiteral("%1/%2-%3-box.png").arg(shots, language(), what));
            check(w, what);
            if (auto* menu = qobject_cast<QMenu*>(w))
                menu->close();
            else if (auto* box = qobject_cast<QMessageBox*>(w))
                box->done(QMessageBox::Ok);
        });
        look.start(20);
        trigger();
        EXPECT_EQ(shown, before + 1) << what.toStdString() << " was not shown";
    };

    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0)->child(0));
    modal(QStringLiteral("tree-menu"), [&] {
        const QRect item = ui->treeWidget->visualItemRect(ui->treeWidget->topLevelItem(0)->child(0));
        emit ui->treeWidget->customContextMenuRequested(item.center());
    });

    auto* mute = window.findChild<QToolButton*>(QStringLiteral("btnMuteAlarm"));
    ASSERT_NE(mute, nullptr);
    check(&window, QStringLiteral("live-view-alarm-on"));
    mute->click();
    check(&window, QStringLiteral("live-view-alarm-muted"));

    auto* stats = window.findChild<ObjectStatisticWidget*>();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Storage/Data/Gate 1(1)/2026.12")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray("/nonexistent"));  // no file manager on this station
    modal(QStringLiteral("images-path"), [&] { stats->findChild<QPushButton*>("btnImageFolder")->click(); });
    qputenv("PATH", path);
    modal(QStringLiteral("history-missing"), [&] { stats->findChild<QPushButton*>("btnDataList")->click(); });

    // A discovery reply that would move the configured camera: the question, and the refusal when the reply
    // came from another host.
    QTreeWidgetItem* gate = window.findGroupItem(QStringLiteral("Gate"));
    ASSERT_NE(gate, nullptr);
    modal(QStringLiteral("move-camera"), [&] {
        window.addDeviceFromSignal(gate, "Gate 1", "1", "127.0.0.99", true, false, 0, true, true, true);
    });
    modal(QStringLiteral("move-camera-refused"), [&] {
        window.addDeviceFromSignal(gate, "Gate 1", "1", "127.0.0.99", true, false, 0, true, true, false);
    });

    ui->buttonAbout->click();
    QWidget* about = window.findChild<AboutUsWidget*>();
    ASSERT_NE(about, nullptr);
    check(about, QStringLiteral("about-opened"));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible()) << "Escape closes the about window";

    ui->buttonSetting->click();
    check(&window, QStringLiteral("settings-local"));
    window.findChild<QLineEdit*>(QStringLiteral("editImgInterval"))->setText(QStringLiteral("999999"));
    window.findChild<QComboBox*>(QStringLiteral("comboBoxImgIntervalUnit"))->setCurrentIndex(1);
    window.findChild<QCheckBox*>(QStringLiteral("checkBoxImgInterval"))->setChecked(true);
    modal(QStringLiteral("interval-limited"),
          [&] { window.findChild<QPushButton*>(QStringLiteral("btnLocalConfig"))->click(); });
    ui->buttonMain->click();

    RoiAlarmSettings alarm;
    AddEditRoi region({}, "face1", alarm, QRect(0, 0, 384, 288), 100, &window);
    region.show();
    region.move(200, 150);
    region.findChild<QLineEdit*>(QStringLiteral("editAlarmRange1Low"))->setText(QStringLiteral("99999"));
    modal(QStringLiteral("region-refused"), [&] { region.findChild<QPushButton*>("buttonOk")->click(); });
    region.close();

    DeviceRegistry::instance().setCurrentGroup(QStringLiteral("Gate"));
    DeviceRegistry::instance().setCurrentName(QStringLiteral("Gate 1"));
    HumanbodyDialog body(&window);
    body.setWindowModality(Qt::NonModal);
    body.show();
    body.move(200, 150);
    body.findChild<QDoubleSpinBox*>(QStringLiteral("spinAlarmLowTemp"))->setValue(40.0);
    body.findChild<QDoubleSpinBox*>(QStringLiteral("spinAlarmHighTemp"))->setValue(40.0);
    check(&body, QStringLiteral("humanbody-spins"));
    modal(QStringLiteral("humanbody-refused"), [&] { body.findChild<QPushButton*>("btnApply")->click(); });
    body.close();
    window.closeWithoutAsking();
}

// The darkest shade (0 black .. 255 white) among the visible pixels of `image` inside `area`.
int darkest(const QImage& image, const QRect& area)
{
    int least = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

// Under the style sheet a spin box shows its arrows, a check box the user cannot change still shows whether
// it is on, and the tree menu's play and stop pictures stand out on the light menu.
TEST_P(TextFit, StyledControlsShowTheirState)
{
    QWidget host;
    auto* spin = new QDoubleSpinBox(&host);
    spin->setRange(-1000, 1000);
    spin->setValue(37.3);
    spin->setGeometry(0, 0, 90, 24);
    auto* on = new QCheckBox(QStringLiteral("on"), &host);
    auto* off = new QCheckBox(QStringLiteral("off"), &host);
    on->setChecked(true);
    on->setGeometry(0, 30, 90, 20);
    off->setGeometry(0, 60, 90, 20);
    on->setEnabled(false);
    off->setEnabled(false);
    host.resize(100, 90);
    host.show();
    QCoreApplication::processEvents();

    // An arrow is a mark that narrows row by row; a bar, the same width on one or two rows.
    const QImage spinPicture = spin->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const bool up : {true, false}) {
        const int half = spin->height() / 2;
        QList<int> widths;
        for (int y = up ? 1 : half; y < (up ? half : spin->height() - 1); ++y) {
            int dark = 0;
            for (int x = spin->width() - 14; x < spin->width() - 2; ++x)
                dark += qGray(spinPicture.pixel(x, y)) < 120;
            if (dark > 0)
                widths << dark;
        }
        std::sort(widths.begin(), widths.end());
        EXPECT_TRUE(widths.size() >= 3 && widths.last() - widths.first() >= 3)
            << (up ? "up" : "down") << " button shows no arrow; dark widths per row: " << widths.size();
    }

    // On and off differ in the indicator's ground, not only in a small mark on the same grey (a difference of
    // about 50 in mean shade was what the grey ground left, and read alike at a glance).
    auto meanShade = [](const QImage& image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        return int(sum / (image.width() * image.height()));
    };
    const QRect indicator(2, 3, 14, 14);
    const int onShade = meanShade(on->grab().toImage().copy(indicator));
    const int offShade = meanShade(off->grab().toImage().copy(indicator));
    EXPECT_GT(qAbs(onShade - offShade), 70) << "a disabled check box looks alike on (" << onShade << ") and off ("
                                            << offShade << ")";

    for (const char* icon : {"start", "stop", "startall"}) {
        const QImage picture = QImage(QStringLiteral(":/res/%1.png").arg(QLatin1String(icon)))
                                   .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(picture.isNull()) << icon;
        EXPECT_LT(darkest(picture, picture.rect()), 100) << icon << " is too pale for the light menu";
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, TextFit, ::testing::Values("zh", "en"));

} // namespace
