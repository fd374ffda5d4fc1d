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
    // One file: the same inode on the file system of the same id; where either id is unknown, on the same
    // device.
    bool same(const DbFileId& other) const;
};
