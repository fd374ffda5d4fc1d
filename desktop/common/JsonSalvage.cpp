#include "JsonSalvage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <vector>

namespace JsonSalvage {
namespace {

struct Cut {
    int end;           // the text is kept up to here
    QByteArray close;  // and closed with these brackets
};

QByteArray closers(const QByteArray& open)
{
    QByteArray c;
    for (int i = open.size() - 1; i >= 0; --i)
        c.append(open[i] == '{' ? '}' : ']');
    return c;
}

// Cuts are made only between top-level members and between the elements of a top-level array, so a
// recovered element is always one that was complete in the text.
bool cutAllowed(const QByteArray& open)
{
    return open.size() == 1 || (open.size() == 2 && open[1] == '[');
}

bool parseObject(const QByteArray& text, QJsonObject& out)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = doc.object();
    return true;
}

} // namespace

QJsonObject readObject(const QByteArray& text)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error == QJsonParseError::NoError)
        return doc.isObject() ? doc.object() : QJsonObject();

    // Everything before the parser's error position is a valid start of a text.
    const int limit = qBound(0, pe.offset + 1, text.size());
    std::vector<Cut> cuts;
    QByteArray open;
    bool inString = false;
    bool escaped = false;
    for (int i = 0; i < limit; ++i) {
        const char ch = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
        } else if (ch == '{' || ch == '[') {
            open.append(ch);
            if (cutAllowed(open))
                cuts.push_back({i + 1, closers(open)});
        } else if (ch == '}' || ch == ']') {
            if (open.isEmpty())
                break;
            open.chop(1);
            if (!open.isEmpty() && cutAllowed(open))
                cuts.push_back({i + 1, closers(open)});
        } else if (ch == ',' && cutAllowed(open)) {
            cuts.push_back({i, closers(open)});
        }
    }
    // The latest cut that reads keeps the most; a handful of tries is enough for any real damage.
    QJsonObject out;
    int tries = 0;
    for (auto it = cuts.rbegin(); it != cuts.rend() && tries < 64; ++it, ++tries)
        if (parseObject(text.left(it->end) + it->close, out))
            return out;
    return QJsonObject();
}

} // namespace JsonSalvage
