// The palette dialog: the current palette checked from the hub's answer, a click announces the choice.
#include "MySignal.h"
#include "PaletteDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The search goes through nested children too, so a button counts wherever the dialog's layout
// puts it.
QList<QToolButton*> checkedButtons(const PaletteDialog& d)
{
    QList<QToolButton*> out;
    for (QToolButton* b : d.findChildren<QToolButton*>())
        if (b->isChecked())
            out << b;
    return out;
}

TEST(PaletteDialog, WithoutAnAnswerNothingIsChecked)
{
    PaletteDialog d;
    EXPECT_EQ(d.findChildren<QToolButton*>().size(), 12);
    EXPECT_TRUE(checkedButtons(d).isEmpty());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Palette"));
}

TEST(PaletteDialog, AnsweredPaletteIsCheckedAndClicksAnnounceTheChoice)
{
    // Connected before the dialog is built, because the dialog asks while it is constructed. The
    // slot answers by writing through the reference, so the asker reads 7 as soon as the emit
    // returns.
    auto answer = QObject::connect(mySignal, &MySignal::signalQueryPalette, [](int& index) { index = 7; });
    PaletteDialog d;
    // mySignal outlives this test, so a connection left here would answer 7 to dialogs built
    // later.
    QObject::disconnect(answer);
    auto checked = checkedButtons(d);
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked.first()->objectName(), QStringLiteral("btnHotmetal"));
    EXPECT_EQ(checked.first()->property("styleKey").toString(), QStringLiteral("statusButton1"));

    QSignalSpy spy(mySignal, &MySignal::signalChangePalette);
    auto* applyAll = d.findChild<QCheckBox*>(QStringLiteral("checkBoxApplyAll"));
    ASSERT_NE(applyAll, nullptr);
    // The box stays ticked from here on, which is why each later announcement carries true as its
    // second argument.
    QTest::mouseClick(applyAll, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0); // the check box alone announces nothing

    struct Click { const char* button; int index; };
    // The second btnRedHot click hits a button that is already checked: it must announce 11 again
    // and stay checked.
    for (const Click& c : {Click{"btnWhiteHot", 0}, Click{"btnRedHot", 11}, Click{"btnRedHot", 11}}) {
        auto* b = d.findChild<QToolButton*>(QLatin1String(c.button));
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_EQ(spy.last().at(0).toInt(), c.index);
        EXPECT_TRUE(spy.last().at(1).toBool());
        checked = checkedButtons(d);
        ASSERT_EQ(checked.size(), 1);
        EXPECT_EQ(checked.first(), b);
    }
    // The repeated click would match the previous entry in the loop even if it announced nothing;
    // only this total shows that it did.
    EXPECT_EQ(spy.count(), 3);
}

TEST(PaletteDialog, UnderTheProgramsStyleSheetNoButtonIsSqueezedOverItsLabel)
{
    QFile css(QStringLiteral(":/res/qss/dark.css"));
    if (!css.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the program's resources are not linked";
    QByteArray sheet = css.readAll();
    // The sheet ends at its first zero byte; without one, indexOf gives -1 and the text stays
    // whole.
    if (sheet.indexOf('\0') >= 0)
        sheet.truncate(sheet.indexOf('\0'));
    qApp->setStyleSheet(QString::fromUtf8(sheet));
    {
        // The inner scope destroys the dialog before the application-wide sheet is taken off
        // again.
        PaletteDialog d;
        d.show();
        QApplication::processEvents();
        for (QToolButton* b : d.findChildren<QToolButton*>()) {
            EXPECT_GE(b->height(), b->sizeHint().height()) << b->objectName().toStdString();
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        }
    }
    qApp->setStyleSheet(QString());
}

} // namespace
