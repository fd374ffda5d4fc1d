#pragma once
// A disk of the test's own under SQLite, as the program's connections see it: a file layer in front of
// SQLite's own that can make the disk drop out. After dropOut() every write, flush and truncation through
// the files open at that moment fails with an I/O error for good, while their reads (mostly from SQLite's
// cache) still work, so the failure shows at the commit, where the pages are written; while away() nothing
// opens and nothing reads either. back() brings the disk back: what opens from then on works, the dead
// handles stay dead, as those of a disk that dropped out and was mounted again.

namespace dbtest {

class FailingDisk {
public:
    // Installs the layer as SQLite's default for every connection opened afterwards.
    static bool install();
    static void dropOut();
    static void away(bool on);
    static void back() { away(false); }
};

// For a test's length: the layer installed, and the disk back whatever the test left it in.
struct FailingDiskScope {
    FailingDiskScope() : installed(FailingDisk::install()) {}
    ~FailingDiskScope() { FailingDisk::back(); }
    const bool installed;
};

}  // namespace dbtest
