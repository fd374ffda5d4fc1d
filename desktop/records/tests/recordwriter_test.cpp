// The record writer's queue when the database or its disk holds records up: a job refused for a busy
// database stays first and is tried until it is stored, a store that hangs is told within the bound while
// jobs keep being taken, and the queue keeps to its bytes by giving up pictures before rows.
#include "records/recordwriter.h"
#include "records/tests/waits_told.h"

#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Outcome = RecordWriter::Outcome;
using Why = RecordWriter::Why;
using Clock = std::chrono::steady_clock;

// What the jobs did and what the writer told, in order.
struct Journal {
    std::mutex m;
    std::vector<std::string> runs;
    std::vector<RecordWriter::Waiting> told;
    std::vector<Clock::time_point> toldAt;
    void ran(const std::string& what)
    {
        std::lock_guard<std::mutex> l(m);
        runs.push_back(what);
    }
    void tell(const RecordWriter::Waiting& w)
    {
        std::lock_guard<std::mutex> l(m);
        told.push_back(w);
        toldAt.push_back(Clock::now());
    }
    std::vector<std::string> ranSoFar()
    {
        std::lock_guard<std::mutex> l(m);
        return runs;
    }
    std::vector<RecordWriter::Waiting> toldSoFar()
    {
        std::lock_guard<std::mutex> l(m);
        return told;
    }
};

// A job of `records` records that holds `pictures` bytes of pictures; the bytes are really held, so that
// dropping them frees them.
struct FakeRecords {
    std::string name;
    std::vector<char> pictures;
    bool dropped = false;
    bool storedWithPictures = false;
};

RecordWriter::Job job(Journal& journal, std::shared_ptr<FakeRecords> r, size_t rowBytes = 1000, int records = 1,
                      std::function<Outcome()> outcome = {})
{
    RecordWriter::Job j;
    j.pictureBytes = r->pictures.size();
    j.rowBytes = rowBytes;
    j.records = records;
    j.dropPictures = [r] {
        r->pictures.clear();
        r->pictures.shrink_to_fit();
        r->dropped = true;
    };
    j.run = [&journal, r, outcome] {
        journal.ran(r->name);
        r->storedWithPictures = !r->pictures.empty();
        return outcome ? outcome() : Outcome::Stored;
    };
    return j;
}

std::shared_ptr<FakeRecords> records(const std::string& name, size_t pictureBytes = 0)
{
    auto r = std::make_shared<FakeRecords>();
    r->name = name;
    r->pictures.assign(pictureBytes, 'p');
    return r;
}

bool eventually(const std::function<bool()>& what, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!what()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

RecordWriter::Limits fastLimits()
{
    RecordWriter::Limits l;
    l.noAnswerMs = 400;
    l.againMs = 20;
    l.watchMs = 20;
    return l;
}

} // namespace

// Another program holds the write lock for a while: the first batch is refused again and again and stays
// first; the batches behind it wait their turn, nothing is dropped, and the operator hears that records wait
// and how many, then that they no longer do.
TEST(RecordWriterTest, ABatchRefusedForABusyDatabaseStaysFirstUntilItIsStored)
{
    Journal journal;
    RecordWriter writer(fastLimits());
    writer.setWaitingListener([&](const RecordWriter::Waiting& w) { journal.tell(w); });
    std::atomic<int> refusals{0};
    std::atomic<bool> locked{true};
    writer.post(job(journal, records("a"), 1000, 2, [&] {
        if (!locked)
            return Outcome::Stored;
        ++refusals;
        return Outcome::Again;
    }));
    writer.post(job(journal, records("b")));
    writer.post(job(journal, records("c")));
    ASSERT_TRUE(eventually([&] { return refusals >= 5; }, 5000));
    ASSERT_TRUE(eventually(
        [&] {
            const auto told = journal.toldSoFar();
            return !told.empty() && told.back().why == Why::Locked && told.back().records == 4;
        },
        5000));
    for (const std::string& ran : journal.ranSoFar())
        EXPECT_EQ(ran, "a") << "nothing overtakes the refused batch";
    EXPECT_FALSE(writer.drain(0));

    locked = false;
    ASSERT_TRUE(writer.drain(5000));
    std::vector<std::string> ran = journal.ranSoFar();
    ASSERT_GE(ran.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ran.end() - 3, ran.end()), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(eventually([&] { return journal.toldSoFar().back().why == Why::None; }, 5000));
    for (const RecordWriter::Waiting& w : journal.toldSoFar())
        EXPECT_EQ(w.withoutPictures + w.givenUp, 0) << "nothing given up";
    EXPECT_EQ(writer.queuedBytes(), 0u);
}

// A store that hangs in the disk: the wait is told once the oldest record is older than the bound (not
// before, not long after), while new batches keep being taken without waiting; once the disk answers, every
// batch is stored in order and the end of the wait is told.
TEST(RecordWriterTest, AStoreThatHangsIsToldWithinTheBoundAndPostingNeverWaits)
{
    Journal journal;
    Gate disk;
    RecordWriter::Limits limits = fastLimits();
    RecordWriter writer(limits);
    writer.setWaitingListener([&](const RecordWriter::Waiting& w) { journal.tell(w); });
    const auto posted = Clock::now();
    writer.post(job(journal, records("first", 1000), 1000, 1, [&] {
        disk.pass();
        return Outcome::Stored;
    }));
    ASSERT_TRUE(disk.reached(5000));
    for (int i = 0; i < 50; ++i) {
        const auto before = Clock::now();
        writer.post(job(journal, records("later", 1000)));
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count(), 1000);
    }
    ASSERT_TRUE(eventually([&] { return !journal.toldSoFar().empty(); }, limits.noAnswerMs + 10000));
    const auto told = journal.toldSoFar();
    const auto toldMs = std::chrono::duration_cast<std::chrono::milliseconds>(journal.toldAt[0] - posted).count();
    EXPECT_EQ(told[0].why, Why::NoAnswer);
    EXPECT_EQ(told[0].records, 51);
    EXPECT_GE(toldMs, limits.noAnswerMs);
    std::cout << "[ figure ] a hanging store told after " << toldMs << " ms (bound " << limits.noAnswerMs
              << " ms)" << std::endl;
    EXPECT_EQ(journal.ranSoFar(), std::vector<std::string>{"first"});

    disk.release();
    ASSERT_TRUE(writer.drain(10000));
    EXPECT_EQ(journal.ranSoFar().size(), 51u);
    ASSERT_TRUE(eventually([&] { return journal.toldSoFar().back().why == Why::None; }, 5000));
}

// The queue's bound in bytes while the disk hangs: pictures go before rows (the newest waiting ones first),
// a row is given up only when no picture is left to give up, and what was given up is told with the wait.
TEST(RecordWriterTest, AFullQueueGivesUpPicturesBeforeRowsAndSaysSo)
{
    Journal journal;
    Gate disk;
    RecordWriter::Limits limits = fastLimits();
    limits.queueBytes = 100000;
    RecordWriter writer(limits);
    writer.setWaitingListener([&](const RecordWriter::Waiting& w) { journal.tell(w); });
    auto stuck = records("stuck", 30000);
    writer.post(job(journal, stuck, 1000, 1, [&] {
        disk.pass();
        return Outcome::Stored;
    }));
    ASSERT_TRUE(disk.reached(5000));
    std::vector<std::shared_ptr<FakeRecords>> waiting;
    // 30 KB of pictures and 1 KB of rows each: two fit beside the stuck one, the third pushes pictures out.
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(records("w" + std::to_string(i), 30000));
        writer.post(job(journal, waiting.back()));
        EXPECT_LE(writer.queuedBytes(), limits.queueBytes);
    }
    EXPECT_FALSE(stuck->dropped) << "the batch being stored keeps what it holds";
    EXPECT_FALSE(waiting[0]->dropped || waiting[1]->dropped) << "those that wait longest keep their pictures";
    EXPECT_TRUE(waiting[2]->dropped && waiting[3]->dropped) << "those that do not fit go without theirs";
    // Rows alone: they push out every picture but the stuck batch's, then they are given up.
    std::vector<std::shared_ptr<FakeRecords>> rows;
    for (int i = 0; i < 200; ++i) {
        rows.push_back(records("r" + std::to_string(i)));
        writer.post(job(journal, rows.back(), 1000));
        EXPECT_LE(writer.queuedBytes(), limits.queueBytes);
    }
    for (const auto& w : waiting)
        EXPECT_TRUE(w->dropped) << w->name << ": every waiting picture went before any row";
    ASSERT_TRUE(eventually(
        [&] {
            const auto told = journal.toldSoFar();
            return !told.empty() && told.back().why == Why::NoAnswer && told.back().givenUp > 0;
        },
        limits.noAnswerMs + 10000));
    const RecordWriter::Waiting last = journal.toldSoFar().back();
    EXPECT_EQ(last.withoutPictures, 4);
    // 100 KB less the stuck batch's 31 KB hold 69 rows of 1 KB (the four picture-less ones among them).
    EXPECT_EQ(last.records, 1 + 69);
    EXPECT_EQ(last.givenUp, 4 + 200 - 69);

    disk.release();
    ASSERT_TRUE(writer.drain(10000));
    EXPECT_TRUE(stuck->storedWithPictures);
    for (const auto& w : waiting)
        EXPECT_FALSE(w->storedWithPictures);
    EXPECT_EQ(journal.ranSoFar().size(), size_t(last.records)) << "every kept row is stored";
    EXPECT_EQ(writer.queuedBytes(), 0u);
}

// At exit a lock that does not go is given up after the wait, so the program ends; a busy batch refused then
// counts as done.
TEST(RecordWriterTest, GivingUpEndsTheWaitForALockThatStays)
{
    Journal journal;
    RecordWriter writer(fastLimits());
    writer.post(job(journal, records("locked"), 1000, 1, [] { return Outcome::Again; }));
    writer.post(job(journal, records("after")));
    EXPECT_FALSE(writer.drain(300));
    writer.giveUpWaiting();
    ASSERT_TRUE(writer.drain(5000));
    EXPECT_EQ(journal.ranSoFar().back(), "after");
}
