#pragma once
// A small file system of the test's own: a tmpfs of a given size mounted over a folder inside a private
// mount namespace of the test process (root only), so that a full or read-only disk can be made without
// touching the machine's mounts; or an ext4 image on a loop device there, which can be shut down as a disk
// that drops out. Tests skip where the namespace or the mount is refused.
#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
        if (!ownNamespace()) return std::string("no private mount namespace: ") + std::strerror(errno);
        m_folder = folder.toLocal8Bit();
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("tmpfs refused: ") + std::strerror(errno);
        m_mounted = true;
        return {};
    }
    // Mounts the file `source` over the file `target`: `target` then cannot be renamed or removed (EBUSY).
    std::string bind(const QString& source, const QString& target) {
        if (!ownNamespace()) return std::string("no private mount namespace: ") + std::strerror(errno);
        m_folder = target.toLocal8Bit();
        if (::mount(source.toLocal8Bit().constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("bind mount refused: ") + std::strerror(errno);
        m_mounted = true;
        return {};
    }
    // Mounts an ext4 image (made here when missing) over `folder` through a loop device.
    std::string mountImage(const QString& image, const QString& folder) {
        if (!ownNamespace()) return std::string("no private mount namespace: ") + std::strerror(errno);
        if (!QFileInfo::exists(image) && (!run("truncate", {"-s", "32M", image}) || !run("mkfs.ext4", {"-q", "-F", image})))
            return "cannot make an ext4 image";
        m_folder = folder.toLocal8Bit();
        if (!run("mount", {"-o", "loop", image, folder})) return "cannot mount a loop device";
        m_mounted = true;
        return {};
    }
    // The disk drops out: every read and write of the file system fails with EIO from now on (ext4's
    // shutdown, without flushing its journal) until it is mounted again.
    bool dropOut() {
        const int fd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        uint32_t flags = 2;  // EXT4_GOING_FLAGS_NOLOGFLUSH
        const bool ok = ::ioctl(fd, _IOR('X', 125, uint32_t), &flags) == 0;  // EXT4_IOC_SHUTDOWN
        ::close(fd);
        return ok;
    }
    void unmount() {
        if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }
    bool setReadOnly(bool readOnly) {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) ==
               0;
    }
    ~PrivateMount() { unmount(); }

private:
    static bool run(const char* program, const QStringList& args) {
        QProcess p;
        p.start(QString::fromLatin1(program), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static bool ownNamespace() {
        static bool own = [] {
            return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        return own;
    }

    QByteArray m_folder;
    bool m_mounted = false;
};

}  // namespace dbtest
