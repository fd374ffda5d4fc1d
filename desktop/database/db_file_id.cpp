#include "db_file_id.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>

DbFileId::Look DbFileId::of(const QString& path, DbFileId& id) {
    id = DbFileId();
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Missing : Unknown;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    struct statfs fs;
    if (::statfs(name.constData(), &fs) == 0) {
        uint64_t raw = 0;
        static_assert(sizeof(fs.f_fsid) == sizeof(raw), "file system id of 64 bits");
        std::memcpy(&raw, &fs.f_fsid, sizeof(raw));
        id.fileSystem = raw;
    }
    id.known = true;
    return Found;
}

bool DbFileId::same(const DbFileId& other) const {
    if (!known || !other.known || inode != other.inode) return false;
    // Another disk in the same device slot has the same device number, and its root the same inode: where
    // both file systems say who they are, only the same one is the same file.
    if (fileSystem != 0 && other.fileSystem != 0) return fileSystem == other.fileSystem;
    return device == other.device;
}

bool DbFileId::identical(const DbFileId& other) const {
    return same(other) && device == other.device;
}
