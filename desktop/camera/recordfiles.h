#pragma once
// Whether the records' picture files reach the disk. A record whose picture cannot be written (a full or
// read-only disk) is still stored, naming only the files that were written; the user is told as records that
// cannot be stored are: once when the pictures start failing, once when they are written again
// (MySignal::signalRecordFilesChanged, queued to the GUI thread). Any thread.
#include <QString>

namespace RecordFiles {

// The outcome of one stored record's files: all written, or some of them missing (in `folder`).
void note(bool written, const QString& folder);
bool writing();

} // namespace RecordFiles
