#pragma once
// Which file a path names: its device and inode, with the id of its file system, so that the same disk
// mounted again under another device number is still known as the same disk.
#include <QString>
#include <cstdint>

struct DbFileId {
    enum Look { Found, Missing, Unknown };  // Unknown: the path could not be looked at (an I/O error, say)

    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t fileSystem = 0;  // 0 where the file system gives none
    bool known = false;

    // Looks at `path` (following links); `id` is filled when Found.
    static Look of(const QString& path, DbFileId& id);
    // One file, for choosing the file to open again: the same inode on the file system of the same id, on
    // whatever device it is mounted now; where either id is unknown, on the same device. A whole copy of the
    // disk (the same id and inodes) passes too.
    bool same(const DbFileId& other) const;
    // The very file, for a path against the file open connections hold: the same inode on the same device
    // (and file system, where both say). A copy of the disk mounted in its place is another file.
    bool identical(const DbFileId& other) const;
};
