#pragma once
// Reading what is still intact in a damaged JSON object text (cut short, garbage in the middle).
#include <QByteArray>
#include <QJsonObject>

namespace JsonSalvage {

// The object of a valid text; for a damaged one, the longest readable start of it closed where it
// breaks off: whole top-level members and whole elements of top-level arrays. An element cut in the
// middle is dropped, never half read. Empty when nothing can be read or the top level is no object.
QJsonObject readObject(const QByteArray& text);

} // namespace JsonSalvage
