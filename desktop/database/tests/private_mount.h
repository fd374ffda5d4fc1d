#pragma once
// A small file system of the test's own: a tmpfs of a given size mounted over a folder inside a private
// mount namespace of the test process (root only), so that a full or read-only disk can be made without
// touching the machine's mounts. Tests skip where the namespace or the mount is refused.
#include <QByteArray>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dbtest {

class PrivateMount {
public:
    // Empty on success, else why the mount could not be made.
    std::string mount(const QString& folder, const char* size) {
        static bool own = [] {
            return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        if (!own) return std::string("no private mount namespace: ") + std::strerror(errno);
        m_folder = folder.toLocal8Bit();
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("tmpfs refused: ") + std::strerror(errno);
        m_mounted = true;
        return {};
    }
    bool setReadOnly(bool readOnly) {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) ==
               0;
    }
    ~PrivateMount() {
        if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

}  // namespace dbtest
