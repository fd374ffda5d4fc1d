#pragma once
// Names the platform chooses for downloaded files. The name is the server's word, so it is reduced to a plain
// base name of an accepted kind before anything is written under it.
#include <QByteArray>
#include <QString>

namespace CloudFileName {

// The file name carried by a "Content-Disposition" header (filename*=UTF-8''x, filename="x" or the text after
// the last apostrophe), percent-decoded as UTF-8; empty when it is missing or refused: "..", "/", "\",
// control characters, more than 255 UTF-8 bytes, or another suffix than .ddt, .mdt or .jpg.
QString fromContentDisposition(const QByteArray& header);

// True when `name` is a base name that may be written as it stands (the rules above).
bool isAcceptable(const QString& name);

// Writes `body` under `dir` through a temporary file that is named at the end, so a reader never sees a
// half-written file, and never over a file already there: a name that is taken gets "-2", "-3" ... before its
// suffix (its stem shortened as far as the 255-byte limit needs). `savedName` gets the name written. False
// (and nothing left behind) when the name is refused, no free name is found or the write fails.
bool save(const QString& dir, const QString& name, const QByteArray& body, QString* error = nullptr,
          QString* savedName = nullptr);

} // namespace CloudFileName
