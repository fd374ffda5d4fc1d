#pragma once
// Whether the records' picture files reach the disk, per camera folder. A record whose picture cannot be
// written (a full or read-only disk) is still stored, naming only the files that were written; the user is
// told as records that cannot be stored are: once when a camera's pictures start failing, once when that
// camera's pictures are written again (MySignal::signalRecordFilesChanged, queued to the GUI thread). One
// camera writing well says nothing of another that does not. Any thread.
#include <QString>

namespace RecordFiles {

// The outcome of one stored record's files in `folder` (below the camera folder `cameraFolder`): all
// written, or some of them missing.
void note(const QString& cameraFolder, bool written, const QString& folder);
// Whether the pictures of that camera folder are written (no record lost one since the last that kept all).
bool writing(const QString& cameraFolder);

} // namespace RecordFiles
