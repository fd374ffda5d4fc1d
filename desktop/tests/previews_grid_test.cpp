// The preview grid: column and row counts, placement with the side-by-side span, fillers, maximise and
// restore, apply-all, the blinking alarm colour and the image-saving thread.
#include "DeviceRegistry.h"
#include "liveview/DisplayContainer.h"
#include "EventWait.h"
#include "MySignal.h"
#include "ObjectStatisticWidget.h"
#include "PhotoShowWidget.h"
#include "liveview/PreviewsWidget.h"
#include "PyrosightSDK.h"
#include "QtTestEnv.h"
#include "channel/cameraaction.h"
#include "channel/thermal/linkattempt.h"

#include "camsim/camsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace {

// One item of the grid as a plain value, so that a whole layout can be compared with a literal
// list in a single EXPECT_EQ.
struct Placed {
    int row, column, rowSpan, columnSpan;
    QString what; // "group/name" of a cell, "filler" for an empty one
    bool operator==(const Placed& o) const
    {
        return row == o.row && column == o.column && rowSpan == o.rowSpan && columnSpan == o.columnSpan &&
               what == o.what;
    }
};

// GoogleTest finds this operator through the namespace of Placed and uses it in failure messages;
// a filler right of the first cell reads "(0,1 1x1 filler)". Without it a mismatch would be
// printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Placed& p)
{
    return os << "(" << p.row << "," << p.column << " " << p.rowSpan << "x" << p.columnSpan << " "
              << p.what.toStdString() << ")";
}

class PreviewsGrid : public WorkDirTest {
protected:
    void TearDown() override
    {
        LinkAttempt::waitForAll();  // links given up by the cells end here, not inside the next case
        WorkDirTest::TearDown();
    }
    // Registers the device before a cell is made for it, because a cell whose device has no
    // configuration is not placed. The ASSERT leaves just this helper when it fails: the calling
    // test is marked as failed but runs on.
    void addDevice(const QString& name, int style = 0, const QString& group = QStringLiteral("G"))
    {
        auto c = std::make_shared<_CameraConfig>();
        c->group = group;
        c->name = name;
        c->displayStyle = style;
        ASSERT_TRUE(DeviceRegistry::instance().add(group, name, c));
    }
    // The numbering starts at cam0 on every call, so a second call needs an emptied registry, as
    // in the loop over the large grids.
    void addCells(PreviewsWidget& page, int count, int style = 0)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("cam%1").arg(i);
            addDevice(name, style);
            page.addDisplayContainer(QStringLiteral("G"), name);
        }
    }
    static QGridLayout* grid(PreviewsWidget& page)
    {
        // The panels beside the grid have layouts of that name too: the cells' grid is the display area's.
        return qobject_cast<QGridLayout*>(page.findChild<QFrame*>(QStringLiteral("displayArea"))->layout());
    }
    // Every item of the grid with its position, ordered by position.
    static std::vector<Placed> placed(PreviewsWidget& page)
    {
        QGridLayout* g = grid(page);
        const QList<DisplayContainer*> fillers = page.fillers();
        std::vector<Placed> out;
        for (int i = 0; i < g->count(); ++i) {
            // Value-initialised, so an item that is neither a filler nor the cell of a registered
            // device keeps an empty name and matches no expected entry.
            Placed p{};
            g->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            auto* w = qobject_cast<DisplayContainer*>(g->itemAt(i)->widget());
            if (fillers.contains(w)) {
                p.what = QStringLiteral("filler");
            } else {
                // A cell is named by looking it up backwards: the page is asked for the container
                // of each registered device until the pointers agree. The name therefore follows
                // the registry's present group and name, not the ones the cell was added with.
                for (const auto& c : DeviceRegistry::instance().devices())
                    if (page.displayContainer(c->group, c->name) == w)
                        p.what = c->group + "/" + c->name;
            }
            out.push_back(p);
        }
        // The layout hands its items out by index, which need not follow their position; sorting
        // by row, then column lets the tests write the expected list in reading order.
        std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) {
            return std::make_pair(a.row, a.column) < std::make_pair(b.row, b.column);
        });
        return out;
    }
};

// The expected values step at squares. Up to 100 positions the count is an even side whose square
// holds them: 16 fit in 4 x 4, 17 need 6, 37 need 8, 65 need 10. Beyond that it is the whole part
// of the square root: 120 gives 10, 121 gives 11, 144 gives 12. Being signed in to the cloud
// matters in this table for a single position, which gets one column instead of two.
TEST(PreviewsGridColumns, GrowWithTheNumberOfPositions)
{
    const struct {
        int n;
        bool cloud;
        int columns;
    } table[] = {{0, false, 2},  {1, false, 2},   {1, true, 1},    {2, true, 2},    {4, false, 2},
                 {5, false, 4},  {16, false, 4},  {17, false, 6},  {36, false, 6},  {37, false, 8},
                 {64, false, 8}, {65, false, 10}, {100, false, 10}, {101, false, 10}, {120, false, 10},
                 {121, false, 11}, {144, true, 12}};
    for (const auto& row : table)
        EXPECT_EQ(PreviewsWidget::columnsFor(row.n, row.cloud), row.columns) << "n=" << row.n;
}

TEST_F(PreviewsGrid, StatisticsPanelRunsDownTheRightAndTheGalleryLiesBelowTheCells)
{
    PreviewsWidget page;
    addCells(page, 1);
    // The geometry checks further down need real sizes, which the layouts assign once the page is
    // shown and its events have been processed.
    page.show();
    QApplication::processEvents();
    auto* main = page.findChild<QGridLayout*>(QStringLiteral("mainGridLayout"));
    ASSERT_TRUE(main);
    QWidget* area = page.findChild<QFrame*>(QStringLiteral("displayArea"));
    QWidget* stats = page.findChild<QWidget*>(QStringLiteral("ObjectStatisticWidget"));
    QWidget* gallery = page.findChild<QWidget*>(QStringLiteral("PhotoShowWidget"));
    ASSERT_TRUE(area && stats && gallery);
    ASSERT_EQ(stats, static_cast<QWidget*>(page.statisticsPanel()));
    ASSERT_EQ(gallery, static_cast<QWidget*>(page.galleryPanel()));
    const struct {
        QWidget* widget;
        int row, column, rowSpan, columnSpan;
    } table[] = {{area, 0, 0, 1, 1}, {stats, 0, 1, 2, 1}, {gallery, 1, 0, 1, 1}};
    for (const auto& want : table) {
        // indexOf gives -1 for a widget that is not directly in this layout. The assertion stops
        // there, since getItemPosition would then leave the four numbers below unset.
        const int i = main->indexOf(want.widget);
        ASSERT_GE(i, 0) << want.widget->objectName().toStdString();
        int r, c, rs, cs;
        main->getItemPosition(i, &r, &c, &rs, &cs);
        EXPECT_EQ(std::make_tuple(r, c, rs, cs), std::make_tuple(want.row, want.column, want.rowSpan, want.columnSpan))
            << want.widget->objectName().toStdString();
    }
    // On screen: the panel takes the full height at the right, the gallery the width left of it at the bottom.
    EXPECT_EQ(stats->geometry().right(), page.width() - 1);
    EXPECT_EQ(stats->geometry().top(), 0);
    // QRect counts its last pixel as inside: bottom() is top + height - 1, so a page 600 high ends
    // at 599. Hence the - 1 at the page's edges and the + 1 where one widget must begin right
    // after another.
    EXPECT_EQ(stats->geometry().bottom(), page.height() - 1);
    EXPECT_EQ(gallery->geometry().top(), area->geometry().bottom() + 1);
    EXPECT_EQ(gallery->geometry().bottom(), page.height() - 1);
    EXPECT_EQ(area->geometry().right() + 1, stats->geometry().left());
    EXPECT_EQ(gallery->geometry().right() + 1, stats->geometry().left());
    // Maximising a cell leaves both panels where they are.
    page.slotMaximizeDisplayContainer(QStringLiteral("G"), QStringLiteral("cam0"), true);
    EXPECT_TRUE(stats->isVisible());
    EXPECT_TRUE(gallery->isVisible());
    // Visible is not enough: the panel must also still be held by the main layout.
    EXPECT_GE(main->indexOf(stats), 0);
}

TEST_F(PreviewsGrid, EmptyGridHasNoFillersUnlessSignedInToTheCloud)
{
    {
        PreviewsWidget page;
        EXPECT_EQ(page.gridColumns(), 2);
        EXPECT_EQ(page.gridRows(), 0);
        EXPECT_TRUE(page.fillers().isEmpty());
        EXPECT_EQ(grid(page)->count(), 0);
    }
    // Set before the second page is built, because the page lays its empty grid out during
    // construction. The block above has already destroyed the first page.
    AppSettings::instance().isHttpSignedIn = true;
    PreviewsWidget page;
    EXPECT_EQ(page.gridColumns(), 2);
    EXPECT_EQ(page.gridRows(), 2);
    // Two columns by two rows with no cell at all: each of the four positions is a filler.
    EXPECT_EQ(page.fillers().size(), 4);
}

TEST_F(PreviewsGrid, OneCellGetsAFillerBesideOrBelowIt)
{
    PreviewsWidget page;
    addCells(page, 1);
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 1, "G/cam0"}, {0, 1, 1, 1, "filler"}}));

    AppSettings::instance().isHttpSignedIn = true;
    page.slotMaximizeDisplayContainer(QString(), QString(), false); // a restore lays the grid out again
    EXPECT_EQ(page.gridColumns(), 1);
    // Signed in, a single position gives one column, so the filler can only go into a second row.
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 1, "G/cam0"}, {1, 0, 1, 1, "filler"}}));
}

// Five positions are one too many for 2 x 2, so the grid takes 4 columns; 5 cells then need 2
// rows, which leaves 8 - 5 = 3 fillers.
TEST_F(PreviewsGrid, FiveCellsFillOneRowOfFourAndStartTheNext)
{
    PreviewsWidget page;
    addCells(page, 5);
    EXPECT_EQ(page.gridColumns(), 4);
    EXPECT_EQ(page.gridRows(), 2);
    const auto items = placed(page);
    // An ASSERT rather than an EXPECT, as the loops below index the list up to items[7].
    ASSERT_EQ(items.size(), 8u);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(items[c], (Placed{0, c, 1, 1, QStringLiteral("G/cam%1").arg(c)}));
    EXPECT_EQ(items[4], (Placed{1, 0, 1, 1, "G/cam4"}));
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(items[4 + c], (Placed{1, c, 1, 1, "filler"}));
}

TEST_F(PreviewsGrid, LargeGridsAreFullyCoveredWithoutOverlap)
{
    // The rows are the cells divided by the columns, rounded up, and the fillers are what remains:
    // 17 cells in 6 columns give 3 rows and 1 filler, 101 in 10 give 11 rows and 9 fillers, 121 in
    // 11 fill 11 rows exactly.
    const struct {
        int cells, columns, rows;
    } table[] = {{17, 6, 3}, {37, 8, 5}, {65, 10, 7}, {101, 10, 11}, {121, 11, 11}};
    for (const auto& row : table) {
        // The registry is shared by all rounds and addCells starts again at cam0, so the devices
        // of the round before must go first.
        DeviceRegistry::instance().reset();
        PreviewsWidget page;
        addCells(page, row.cells);
        EXPECT_EQ(page.gridColumns(), row.columns) << row.cells;
        EXPECT_EQ(page.gridRows(), row.rows) << row.cells;
        EXPECT_EQ(page.fillers().size(), row.columns * row.rows - row.cells) << row.cells;
        std::set<std::pair<int, int>> seen;
        int i = 0;
        for (const Placed& p : placed(page)) {
            // insert reports false when the position was already taken, which would mean two items
            // on one spot.
            EXPECT_TRUE(seen.insert({p.row, p.column}).second);
            if (p.what != "filler") { // cells in the order they were added, row by row
                // Turns the position into a running number: with 17 cells in 6 columns the last
                // one stands at row 2, column 4, thus 2 * 6 + 4 = 16. A filler between two cells
                // would break the sequence.
                EXPECT_EQ(p.row * row.columns + p.column, i++);
            }
        }
        EXPECT_EQ(i, row.cells);
    }
}

TEST_F(PreviewsGrid, SideBySideCellSpansTwoColumnsAndWrapsWhenOneIsLeft)
{
    PreviewsWidget page;
    addDevice("a", 0);
    // Style 3 is the side-by-side display, which counts as two positions; the other two devices
    // take one each.
    addDevice("b", 3);
    addDevice("c", 0);
    for (const char* n : {"a", "b", "c"})
        page.addDisplayContainer("G", n);
    // n = 4 positions: 2 columns; "b" does not fit beside "a".
    EXPECT_EQ(page.gridColumns(), 2);
    // Traced: "a" takes (0,0) and leaves one column, too few for "b", so a filler closes row 0.
    // "b" fills row 1, and "c" starts row 2, which a filler completes. The wrap makes three rows
    // although four positions would fit into two.
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 1, "G/a"},
                                                 {0, 1, 1, 1, "filler"},
                                                 {1, 0, 1, 2, "G/b"},
                                                 {2, 0, 1, 1, "G/c"},
                                                 {2, 1, 1, 1, "filler"}}));
}

TEST_F(PreviewsGrid, CellsWithoutConfigurationAreNotPlaced)
{
    PreviewsWidget page;
    addCells(page, 2);
    // This name was not registered. The page still keeps and counts a container for it, but gives
    // it no position, so the two cameras fill the single row without a filler.
    page.addDisplayContainer("G", "unknown");
    EXPECT_TRUE(page.hasContainer("G", "unknown"));
    page.addDisplayContainer("G", "unknown"); // a second add does nothing
    EXPECT_EQ(page.containerCount(), 3);
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 1, "G/cam0"}, {0, 1, 1, 1, "G/cam1"}}));
    EXPECT_FALSE(page.displayContainer("G", "unknown")->isVisible());

    page.removeDisplayContainer("G", "unknown");
    page.removeDisplayContainer("G", "unknown"); // nothing left to remove: nothing happens
    EXPECT_EQ(page.containerCount(), 2);
    page.removeDisplayContainer("G", "cam1");
    // Removing a cell lays the grid out again and a filler takes the freed place. The device
    // itself is still registered; the page alone has let go of it.
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 1, "G/cam0"}, {0, 1, 1, 1, "filler"}}));
}

TEST_F(PreviewsGrid, MaximiseShowsOneCellAloneAndRestoreBringsBackTheGrid)
{
    PreviewsWidget page;
    page.resize(800, 600);
    addCells(page, 3);
    page.show();
    const auto before = placed(page);
    // A QPointer becomes null when its object is destroyed. Comparing plain pointers would prove
    // nothing, as a new filler may get the address of the old one.
    QPointer<DisplayContainer> oldFiller = page.fillers().value(0);

    // Sent through the shared signal object instead of calling the slot, so the page's connection
    // to it is tested as well.
    emit mySignal->signalMaximizeDisplayContainer("G", "cam1", true);
    // The maximised cell keeps its own position, here column 1; the other cells and the filler are
    // taken out of the layout. Empty rows and columns take no room, so the cell can fill the whole
    // area.
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 1, 1, 1, "G/cam1"}}));
    EXPECT_TRUE(page.displayContainer("G", "cam1")->isVisible());
    EXPECT_FALSE(page.displayContainer("G", "cam0")->isVisible());
    EXPECT_FALSE(page.displayContainer("G", "cam2")->isVisible());
    QApplication::processEvents();
    // The cell is expected to reach the display area's contents less 3 pixels on each side, so a
    // contents width of 100 leaves 94.
    const QRect area = page.findChild<QFrame*>("displayArea")->contentsRect().adjusted(3, 3, -3, -3);
    EXPECT_EQ(page.displayContainer("G", "cam1")->geometry(), area);

    emit mySignal->signalMaximizeDisplayContainer("G", "cam1", false);
    EXPECT_EQ(placed(page), before);
    EXPECT_TRUE(oldFiller.isNull()); // the fillers are new ones
    for (const char* n : {"cam0", "cam1", "cam2"})
        EXPECT_TRUE(page.displayContainer("G", n)->isVisible());

    // The pair must match exactly.
    emit mySignal->signalMaximizeDisplayContainer("g", "cam1", true);
    // "g" is not "G", so no cell matches and none is placed. The old layout is cleared all the
    // same, which leaves the grid empty rather than unchanged.
    EXPECT_TRUE(placed(page).empty());
}

TEST_F(PreviewsGrid, ApplyAllRestylesOnlyDevicesThatDiffer)
{
    PreviewsWidget page;
    addCells(page, 2);
    // cam1 already has the target stream type and style while cam0 has neither, so one command
    // meets both a device to change and one to leave alone.
    DeviceRegistry::instance().find("G", "cam1")->streamType = 6;
    DeviceRegistry::instance().find("G", "cam1")->displayStyle = 3;

    emit mySignal->signalApplyAll(3, 6);
    for (const char* n : {"cam0", "cam1"}) {
        EXPECT_EQ(DeviceRegistry::instance().find("G", n)->displayStyle, 3);
        EXPECT_EQ(DeviceRegistry::instance().find("G", n)->streamType, 6);
    }
    // n = 4 positions: 2 columns, one side-by-side cell per row
    EXPECT_EQ(placed(page), (std::vector<Placed>{{0, 0, 1, 2, "G/cam0"}, {1, 0, 1, 2, "G/cam1"}}));
    // An override cursor applies to the whole application until it is restored, so apply-all must
    // not leave one behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PreviewsGrid, CommandsForAnUnknownDeviceFailAndChangeNothing)
{
    PreviewsWidget page;
    addCells(page, 1);
    EXPECT_FALSE(page.login("G", "nope"));
    EXPECT_FALSE(page.loginIr("G", "nope"));
    EXPECT_FALSE(page.play("G", "nope"));
    EXPECT_FALSE(page.snapshot("G", "nope"));
    EXPECT_FALSE(page.startRecord("G", "nope"));
    EXPECT_FALSE(page.stopRecord("G", "nope"));
    EXPECT_FALSE(page.isIrPlaying("G", "nope"));
    EXPECT_FALSE(page.isVisRecording("G", "nope"));
    // These four return nothing; what is checked is that they come back and that the page still
    // has exactly its one cell.
    page.stop("G", "nope");
    page.logout("G", "nope");
    page.refresh("G", "nope");
    page.reloadDisplayContainer("G", "nope");
    EXPECT_EQ(page.containerCount(), 1);
}

TEST_F(PreviewsGrid, ReloadFollowsARenamedDevice)
{
    PreviewsWidget page;
    addCells(page, 1);
    DisplayContainer* cell = page.displayContainer("G", "cam0");
    // The name is changed in the shared configuration behind the page's back, so the page still
    // files the cell under "cam0" when the reload asks for "door".
    DeviceRegistry::instance().find("G", "cam0")->name = "door";
    page.reloadDisplayContainer("G", "door");
    // The same object as before: a rename must not rebuild the cell, only change the name it is
    // found under.
    EXPECT_EQ(page.displayContainer("G", "door"), cell);
    EXPECT_FALSE(page.hasContainer("G", "cam0"));
}

// A cell whose camera could not be linked is linked again when its device is reloaded after an edit (the
// address corrected); a cell never asked for a picture is not.
TEST_F(PreviewsGrid, ReloadLinksACameraThatCouldNotBeLinkedAgain)
{
    camsim::Config cc;
    cc.address = "127.0.0.93";
    camsim::Camera camera(cc);
    std::string error;
    ASSERT_TRUE(camera.start(&error)) << error;
    // Declared after the camera and therefore destroyed before it, so the cells still have their
    // peer while they are taken down.
    PreviewsWidget page;
    page.resize(800, 600);
    for (const char* n : {"door", "hall"}) {
        addDevice(QString::fromLatin1(n));
        DeviceRegistry::instance().find("G", n)->irIpAddr = QStringLiteral("127.0.0.94"); // nothing there
        page.addDisplayContainer("G", n);
    }
    page.show();
    EXPECT_TRUE(page.login("G", "door"));  // under way: the outcome shows over the cell
    ASSERT_TRUE(page.displayContainer("G", "door"));
    ASSERT_EVENTUALLY(page.displayContainer("G", "door")->linkFailure() != LinkFailure::None, 30000);
    EXPECT_EQ(page.displayContainer("G", "door")->linkFailure(), LinkFailure::Unreachable);

    // Both devices get the working address and the same reload; "hall" is the control, as no login
    // was ever asked for it.
    for (const char* n : {"door", "hall"}) {
        DeviceRegistry::instance().find("G", n)->irIpAddr = QStringLiteral("127.0.0.93");
        page.reloadDisplayContainer("G", n);
    }
    DisplayContainer* door = page.displayContainer("G", "door");
    // Checked straight after the reload, with no waiting in between: the old failure is cleared
    // when the new attempt starts, not when it succeeds.
    EXPECT_EQ(door->linkFailure(), LinkFailure::None);
    ASSERT_TRUE(door->irChannelRef());
    ASSERT_EVENTUALLY(page.isIrPlaying("G", "door"), 30000);
    EXPECT_TRUE(door->irChannelRef()->isLogin());
    EXPECT_EQ(door->linkFailure(), LinkFailure::None);
    ASSERT_TRUE(page.displayContainer("G", "hall")->irChannelRef());
    // The reload did give this cell a channel object, but did not log it in.
    EXPECT_FALSE(page.displayContainer("G", "hall")->irChannelRef()->isLogin());
    page.logout("G", "door");
}

namespace {
// A snapshot of the channel numbers from 1 to 128 for which BRX_IsChannelAvailable answers
// non-zero. The test compares the sets from before and after a case, so channels in the same state
// both times cancel out.
std::set<int> takenSdkChannels()
{
    std::set<int> taken;
    for (int c = 1; c <= 128; ++c)
        if (BRX_IsChannelAvailable(uint32_t(c)))
            taken.insert(c);
    return taken;
}
} // namespace

// A link still waiting for the camera's answer when the operator stops, removes or edits the device, or the
// program ends: the answer that then comes links the camera only to be undone at once, its SDK channel is
// given back and nothing plays.
TEST_F(PreviewsGrid, ALinkUnderWayWhenTheDeviceIsStoppedRemovedEditedOrTheProgramEndsLeavesNothingLinked)
{
    enum class Action { Stop, Remove, Edit, Exit };
    const struct {
        const char* what;
        Action action;
    } cases[] = {
        {"stopped (the channel stays)", Action::Stop},
        {"removed", Action::Remove},
        {"edited to another address", Action::Edit},
        {"program ends", Action::Exit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the device and its cell exist, so that whatever they claim shows up as a
        // difference at the end.
        const std::set<int> takenBefore = takenSdkChannels();
        camsim::Config cc;
        cc.address = "127.0.0.49";
        camsim::Camera camera(cc);
        std::string error;
        ASSERT_TRUE(camera.start(&error)) << error;
        // Must be set before the login: the camera then takes the link request but keeps its
        // answer back until releaseHeld.
        camera.setFault(camsim::word::kLinkAnswer, camsim::Fault::kHeld);
        // Held by pointer because the Exit case has to destroy the page in the middle of the test,
        // with the link still pending.
        auto page = std::make_unique<PreviewsWidget>();
        addDevice(QStringLiteral("door"));
        const CameraConfigPtr door = DeviceRegistry::instance().find("G", "door");
        door->irIpAddr = QStringLiteral("127.0.0.49");
        page->addDisplayContainer("G", "door");
        // Both commands report success while the link is still open: true means accepted, not
        // linked.
        EXPECT_TRUE(page->login("G", "door"));
        EXPECT_TRUE(page->play("G", "door"));
        // Without this wait the action below could come before the request was even sent, and the
        // late answer would not be tested.
        ASSERT_TRUE(camera.waitFor(camsim::word::kLinkRequest, 1, 5000));  // the link now waits for its answer

        switch (c.action) {
        case Action::Stop:
            page->stop("G", "door");
            page->logout("G", "door");
            break;
        case Action::Remove:
            page->removeDisplayContainer("G", "door");
            break;
        case Action::Edit:
            door->irIpAddr = QStringLiteral("127.0.0.51");  // nothing there
            page->reloadDisplayContainer("G", "door");
            break;
        case Action::Exit:
            page.reset();
            break;
        }
        // Only now, with the action done, may the answer arrive; this order is what makes the link
        // a late one.
        camera.releaseHeld();
        EXPECT_TRUE(camera.waitFor(camsim::word::kClose, 1, 5000)) << "the late link is undone";
        if (c.action == Action::Edit) {
            // The rebuilt cell tries its new address; it is stopped so that its try ends too.
            EXPECT_TRUE(page->displayContainer("G", "door")->isIrWaitingToPlay());
            page->stop("G", "door");
            page->logout("G", "door");
        }
        // The order matters: first the attempts' own work ends, then the outcomes they queued for
        // this thread are delivered. Checked earlier, the state could still change afterwards.
        LinkAttempt::waitForAll();
        QCoreApplication::processEvents();  // an outcome already handed over would arrive now
        EXPECT_FALSE(camera.linked());
        EXPECT_EQ(takenSdkChannels(), takenBefore) << "every SDK channel of the device given back";
        // There is no page after Exit and no cell after Remove; for those two cases the camera's
        // state and the channel comparison are the whole check.
        if (page && page->displayContainer("G", "door")) {
            EXPECT_FALSE(page->isIrPlaying("G", "door"));
            const std::shared_ptr<CameraAction> ir = page->displayContainer("G", "door")->irChannelRef();
            ASSERT_TRUE(ir);
            EXPECT_FALSE(ir->isLogin());
        }
        // The page goes before the registry is emptied, so its cells are gone before their
        // devices, and the next case can register "door" again.
        page.reset();
        DeviceRegistry::instance().reset();
    }
}

TEST_F(PreviewsGrid, AlarmColourBlinksRedFirstEvery500Ms)
{
    // Connected before the page exists, so that the very first colour is caught; the check for red
    // first depends on it.
    QSignalSpy spy(mySignal, &MySignal::signalUpdateAlarmColor);
    PreviewsWidget page;
    QElapsedTimer t;
    t.start();
    // wait runs the event loop, which the blinking needs, and returns at the next signal or after
    // a second. The outer limit of 10 s ends the test if no colour comes.
    while (spy.size() < 3 && t.elapsed() < 10000)
        spy.wait(1000);
    ASSERT_GE(spy.size(), 3);
    EXPECT_GE(t.elapsed(), 1000); // three ticks of 500 ms (coarse) cannot come much faster
    EXPECT_EQ(spy[0][0].value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(spy[1][0].value<QColor>(), QColor(Qt::cyan));
    EXPECT_EQ(spy[2][0].value<QColor>(), QColor(Qt::red));
}

// Records the saving ticks and the threads they arrive on.
struct TickLog {
    // Guards ticks, which the saving thread fills while the test thread counts and reads them.
    std::mutex mutex;
    // The thread a tick came on and the milliseconds since this log was made.
    std::vector<std::pair<QThread*, qint64>> ticks;
    QElapsedTimer clock;
    QMetaObject::Connection connection;
    TickLog()
    {
        clock.start();
        // The direct connection is the point of this log: the lambda runs on the thread that
        // emits, so currentThread names the ticking thread. A queued delivery would report the
        // thread of mySignal instead.
        connection = QObject::connect(mySignal, &MySignal::signalTimeout, mySignal, [this](int type) {
            std::lock_guard<std::mutex> lock(mutex);
            if (type == 0)
                ticks.emplace_back(QThread::currentThread(), clock.elapsed());
        }, Qt::DirectConnection);
    }
    // The lambda holds a pointer to this log while mySignal lives on, so a later tick would write
    // into a destroyed object if the connection stayed.
    ~TickLog() { QObject::disconnect(connection); }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks.size();
    }
    // Polls in steps of 20 ms with the event loop running; true if n ticks were there in time. The
    // lock is held just for each count, so the ticking thread is not kept waiting.
    bool waitFor(size_t n, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (count() < n && t.elapsed() < ms)
            QTest::qWait(20);
        return count() >= n;
    }
};

TEST_F(PreviewsGrid, SavingTimerTicksOnItsOwnThreadAndARestartKeepsOneThread)
{
    PreviewsWidget page;
    TickLog log;
    emit mySignal->signalSaveImgTimer(true, 5000);
    // A second start while the first timer is still running: the new interval must replace the old
    // one, on one thread and not beside it.
    emit mySignal->signalSaveImgTimer(true, 40);
    EXPECT_EQ(page.findChildren<QThread*>().size(), 1);
    ASSERT_TRUE(log.waitFor(5, 10000));
    {
        // The timer is still ticking, so the list may grow while it is read.
        std::lock_guard<std::mutex> lock(log.mutex);
        std::set<QThread*> threads;
        for (const auto& t : log.ticks)
            threads.insert(t.first);
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_NE(*threads.begin(), QThread::currentThread());
        EXPECT_EQ(*threads.begin(), page.findChildren<QThread*>().value(0));
        // five ticks of the second interval, far sooner than one tick of the first
        EXPECT_LT(log.ticks[4].second, 4000);
    }

    // Stopping has to be complete on return: the thread object is looked for at once, and the
    // count taken next must be final.
    emit mySignal->signalSaveImgTimer(false, 0);
    EXPECT_TRUE(page.findChildren<QThread*>().isEmpty());
    const size_t after = log.count();
    // Long enough for about five more ticks at 40 ms, had the timer survived.
    QTest::qWait(200);
    EXPECT_EQ(log.count(), after);
    emit mySignal->signalSaveImgTimer(false, 0); // stopping again is harmless
}

TEST_F(PreviewsGrid, DestroyingThePageStopsTheSavingThread)
{
    // Declared outside the page's block, so it goes on listening after the page is destroyed.
    TickLog log;
    {
        PreviewsWidget page;
        addCells(page, 2);
        page.slotSaveImgTimer(true, 20);
        ASSERT_TRUE(log.waitFor(2, 10000));
    }
    const size_t after = log.count();
    // Five intervals of 20 ms, in which a thread left running would add ticks.
    QTest::qWait(100);
    EXPECT_EQ(log.count(), after);
}

} // namespace
