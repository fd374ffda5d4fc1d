#include "JsonSalvage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <utility>
#include <vector>

namespace JsonSalvage {
namespace {

using Span = std::pair<int, int>; // [begin, end) of the text

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

Span trimmed(const QByteArray& t, Span s)
{
    while (s.first < s.second && isSpace(t[s.first]))
        ++s.first;
    while (s.second > s.first && isSpace(t[s.second - 1]))
        --s.second;
    return s;
}

// Tells, fed every character in order, which ones are structure: outside strings and no quote.
struct StringTracker {
    bool inString = false;
    bool escaped = false;
    bool isStructure(char ch)
    {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            return false;
        }
        if (ch == '"') {
            inString = true;
            return false;
        }
        return true;
    }
};

// Splits the body of a container that opens just before `begin` at its own commas, up to where it
// closes (or the text ends); `end` gets the closing bracket's position. Brackets inside strings do not
// count; one bracket too many inside a broken part shifts only what follows in the same container.
std::vector<Span> splitBody(const QByteArray& t, int begin, int& end)
{
    std::vector<Span> parts;
    int depth = 0;
    StringTracker strings;
    int start = begin;
    int i = begin;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        if (!strings.isStructure(ch))
            continue;
        if (ch == '{' || ch == '[') {
            ++depth;
        } else if (ch == '}' || ch == ']') {
            if (depth == 0)
                break;
            --depth;
        } else if (ch == ',' && depth == 0) {
            parts.push_back({start, i});
            start = i + 1;
        }
    }
    end = i;
    parts.push_back({start, i});
    return parts;
}

bool parse(const QByteArray& text, QJsonDocument& doc)
{
    QJsonParseError pe;
    doc = QJsonDocument::fromJson(text, &pe);
    return pe.error == QJsonParseError::NoError;
}

// The position of the member's colon, outside the key's string; -1 when there is none.
int colonOf(const QByteArray& t, Span s)
{
    StringTracker strings;
    for (int i = s.first; i < s.second; ++i)
        if (strings.isStructure(t[i]) && t[i] == ':')
            return i;
    return -1;
}

// A member that does not read whole: when its key reads and its value is an array, the elements that do.
void salvageArrayMember(const QByteArray& t, Span member, QJsonObject& out, QHash<QString, int>* seen)
{
    const int colon = colonOf(t, member);
    if (colon < 0)
        return;
    const Span keySpan = trimmed(t, {member.first, colon});
    QJsonDocument keyDoc;
    if (!parse("[" + t.mid(keySpan.first, keySpan.second - keySpan.first) + "]", keyDoc) ||
        !keyDoc.array().at(0).isString())
        return;
    const Span value = trimmed(t, {colon + 1, member.second});
    if (value.first >= value.second || t[value.first] != '[')
        return;
    int close = 0;
    QJsonArray kept;
    int held = 0;
    for (const Span& e : splitBody(t, value.first + 1, close)) {
        const Span element = trimmed(t, {e.first, std::min(e.second, value.second)});
        if (element.first >= element.second)
            continue;
        ++held;
        QJsonDocument doc;
        if (parse("[" + t.mid(element.first, element.second - element.first) + "]", doc) &&
            doc.array().size() == 1)
            kept.append(doc.array().at(0));
    }
    const QString key = keyDoc.array().at(0).toString();
    out.insert(key, kept);
    if (seen)
        seen->insert(key, held);
}

} // namespace

QJsonObject readObject(const QByteArray& text)
{
    return readObject(text, nullptr);
}

QJsonObject readObject(const QByteArray& text, QHash<QString, int>* elementsSeen)
{
    if (elementsSeen)
        elementsSeen->clear();
    QJsonDocument whole;
    if (parse(text, whole))
        return whole.isObject() ? whole.object() : QJsonObject();

    const Span all = trimmed(text, {0, int(text.size())});
    if (all.first >= all.second || text[all.first] != '{')
        return QJsonObject();
    QJsonObject out;
    int close = 0;
    for (const Span& m : splitBody(text, all.first + 1, close)) {
        const Span member = trimmed(text, m);
        if (member.first >= member.second)
            continue;
        QJsonDocument doc;
        if (parse("{" + text.mid(member.first, member.second - member.first) + "}", doc)) {
            const QJsonObject one = doc.object();
            for (auto it = one.begin(); it != one.end(); ++it) {
                out.insert(it.key(), it.value());
                if (elementsSeen && it.value().isArray())
                    elementsSeen->insert(it.key(), it.value().toArray().size());
            }
            continue;
        }
        salvageArrayMember(text, member, out, elementsSeen);
    }
    return out;
}

} // namespace JsonSalvage
