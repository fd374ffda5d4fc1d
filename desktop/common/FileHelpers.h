#pragma once
// File and path helpers of the desktop program, the value conversions of its JSON configuration and
// the system's language code.
// They depend on Qt Core only, so every other part of the program may use them.
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace FileHelpers {

// True with the parsed document, or false with "Fail to load config file." (cannot be opened) or
// "Fail to parse config file (%1)." (%1 the parser's error code).
bool loadJsonFile(const QString& path, QJsonDocument& doc, QString& error);
QString joinPath(const QStringList& parts);
// Against the working folder, else beside the program.
QString absolutePath(const QString& path);
// Keeps a file that failed to load as "<path>.damaged-<yyyyMMdd-HHmmss>" beside it: a copy, or the file
// itself moved when it cannot be read (Move: always moved, so that a new file can take its place; a folder
// too). The copy or the move is on the disk (flushed, with its folder) before this returns, so a power cut
// after the next save of `path` cannot leave the kept one short or gone. The kept path, or empty when
// nothing could be kept.
enum class Keep { Copy, Move };
QString keepDamaged(const QString& path, Keep keep = Keep::Copy);

// Puts `bytes` on disk under `path` whole or not at all: written to a hidden temporary name in the same
// folder with every write checked, flushed to the disk (fsync), then renamed over `path`, and the folder
// flushed so the new name survives a power cut. On any failure (a full disk included) `path` keeps what it
// held and the temporary file is removed; `error` gets the reason. An existing file's permissions are kept.
enum class FolderSync { Now, Later }; // Later: the caller flushes the folder once with syncFolder()
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                FolderSync folderSync = FolderSync::Now);
// As writeWhole, but never over an existing file (false with EEXIST's text), with the given mode (-1: the
// mode writeWhole gives a new file, 0666 under the umask). The
// finished temporary file gets the name by a hard link, or, on file systems without hard links (FAT,
// exFAT), by a rename that refuses to replace. Where neither is supported the bytes are written once more
// straight under the name, created exclusively: that still never replaces a file, but a crash during that
// one write can leave a short file under the name (removed on any failure that returns).
bool writeNew(const QString& path, const QByteArray& bytes, int mode, QString* error = nullptr,
              FolderSync folderSync = FolderSync::Now);
// The two calls writeNew names a new file with (from, to; 0 or -1 with errno as the system calls). Tests
// stand in for file systems that refuse them; a null member is the system's own call.
struct NewNameCalls {
    int (*link)(const char* from, const char* to) = nullptr;
    int (*renameNoReplace)(const char* from, const char* to) = nullptr;
};
void setNewNameCalls(const NewNameCalls& calls);
// Whether `fileName` (without its folder) is the hidden temporary name writeWhole and writeNew write under
// (".<name>.tmp-<pid>-<n>"); `pid` gets the writing process. A kill during the write leaves it behind.
bool isTemporaryName(const QString& fileName, qint64* pid = nullptr);
// A temporary file untouched this long is left over whoever wrote it.
constexpr qint64 kLeftoverMs = 10 * 60 * 1000;
// Whether a temporary file written by process `pid` and last changed at `modifiedMs` (ms since 1970) is
// abandoned: its writer is gone, or it has not changed for kLeftoverMs (the process id may have been given
// to another process since).
bool isAbandoned(qint64 pid, qint64 modifiedMs);
// Removes the abandoned temporary files directly in `folder` (not below it); the number removed.
int removeAbandonedTemporaries(const QString& folder);
// Flushes a folder's entries (new names, renames) to the disk.
bool syncFolder(const QString& folder, QString* error = nullptr);
// The call syncFolder flushes the opened folder with (0, or -1 with errno, as fsync). Tests stand in for
// disks that fail it or watch which folders are flushed; an empty function is the system's fsync.
using FolderSyncCall = std::function<int(const QString& folder, int fd)>;
void setFolderSyncCall(FolderSyncCall call);

// Every file the program writes under the data folder is told to the storage housekeeping through this
// hook (installed once at start; none by default). reportWritten may be called from any thread; the path
// is made absolute first.
using WrittenHook = std::function<void(const QString& absolutePath)>;
void setWrittenHook(WrittenHook hook);
void reportWritten(const QString& path);

} // namespace FileHelpers

namespace SystemLocale {
// 0 when the system locale's language is Chinese, else 1 (the settings' language codes).
int language();
} // namespace SystemLocale

// JSON value conversions of the configuration file: whole numbers, true/false, strings, else the default.
namespace JsonValue {
int toInt(const QJsonValue& v, int def);
bool toBool(const QJsonValue& v, bool def);
QString toText(const QJsonValue& v);
} // namespace JsonValue
