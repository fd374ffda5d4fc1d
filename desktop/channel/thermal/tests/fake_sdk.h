#pragma once
// A scriptable stand-in for single camera SDK calls: a test replaces the entries it needs to fault and the
// table is put back when the guard goes. The table is plain memory that the channel's threads call through,
// so the guard is made before the channel and goes after it: a fault that must end earlier is switched off
// inside the replacement, not by putting the table back.
#include "channel/thermal/brxapi.h"

class ScopedBrxApi {
public:
    ScopedBrxApi() : m_saved(brxApi()) {}
    ~ScopedBrxApi() { brxApi() = m_saved; }
    ScopedBrxApi(const ScopedBrxApi&) = delete;
    ScopedBrxApi& operator=(const ScopedBrxApi&) = delete;
    BrxApi* operator->() { return &brxApi(); }
    const BrxApi& real() const { return m_saved; }

private:
    BrxApi m_saved;
};
