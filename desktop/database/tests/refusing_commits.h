#pragma once
// The records database with its commit refused on demand, as SQLite refuses one whose code is no disk error (a
// constraint checked at the commit, a file that takes no writes): the transaction ends and nothing is stored.
#include "dbimpl.h"

#include <atomic>

namespace dbtest {

class RefusingCommits : public DBImpl {
public:
    using DBImpl::DBImpl;
    std::atomic<bool> refuse{false};
    std::atomic<int> opened{0};

    bool open() override {
        ++opened;
        return DBImpl::open();
    }
    bool commit() override {
        if (!refuse) return DBImpl::commit();
        DBImpl::rollback();
        return false;
    }
    Fault lastFault() const override { return refuse ? Fault::None : DBImpl::lastFault(); }
};

}  // namespace dbtest
