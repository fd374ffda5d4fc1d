#pragma once
// Reading what is still intact in a damaged JSON object text (cut short, garbage in the middle, a value
// JSON has no form for such as NaN or 1e999).
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

namespace JsonSalvage {

// The object of a valid text; for a damaged one, every top-level member that reads whole, and of a
// top-level array whose text does not read, every element that reads whole, in their order. Damage in
// one member or element costs only that one: an element cut or broken in the middle is dropped, never half
// read. Empty when nothing can be read or the top level is no object.
QJsonObject readObject(const QByteArray& text);

// The same; for a damaged text also, per top-level array member, how many elements its text held
// (read or not), so that a caller can tell a list that lost all its elements from an empty one.
QJsonObject readObject(const QByteArray& text, QHash<QString, int>* elementsSeen);

} // namespace JsonSalvage
