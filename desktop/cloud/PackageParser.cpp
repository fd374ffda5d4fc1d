#include "PackageParser.h"

#include "zidevu/Logger.h"
#include "common/Util.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

void registerCloudTypes()
{
    qRegisterMetaType<DjangoDevice>("DjangoDevice");
    qRegisterMetaType<QList<DjangoDevice>>("QList<DjangoDevice>");
}

namespace {

void logRefused(const QString& path, const char* what, int code)
{
    zidevu::logError("'%s' fail ('%s errcode=%d').", path.toUtf8().constData(), what, code);
}

} // namespace

QString PackageParser::makeUrl(const QString& address, int port, const QString& path)
{
    QString base = address;
    if (base.startsWith(QLatin1String("http://"))) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            zidevu::logWarn("The cloud platform is reached without encryption.");
    } else if (!base.startsWith(QLatin1String("https://"))) {
        base.prepend(QLatin1String("https://"));
    }
    return base + QLatin1Char(':') + QString::number(port) + path;
}

QString PackageParser::loginPath() { return QStringLiteral("/v1/account/login"); }
QString PackageParser::logoutPath() { return QStringLiteral("/v1/account/logout"); }
QString PackageParser::deviceListPath(int userId)
{
    return QStringLiteral("/v1/device/users/%1").arg(userId);
}
QString PackageParser::fileListPath(int deviceId)
{
    return QStringLiteral("/v1/file/devices/%1?source=cindra&sort=time&desc=1&from=0&to=1").arg(deviceId);
}
QString PackageParser::filePath(int deviceId, const QString& fileName)
{
    return QStringLiteral("/v1/file/files/%1?file_name=").arg(deviceId)
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}
QString PackageParser::snapshotPath(int deviceId)
{
    return QStringLiteral("/v1/device/devices/%1/control/snapshot").arg(deviceId);
}
QString PackageParser::transferIntervalPath() { return QStringLiteral("/v1/device/devices/%1/control/imginterval"); }
QString PackageParser::alarmIntervalPath()
{
    return QStringLiteral("/v1/device/devices/%1/control/alarmmininterval");
}

QByteArray PackageParser::packLogin(const QString& name, const QString& password)
{
    QJsonObject o;
    if (!name.isNull())
        o.insert(QStringLiteral("name"), name);
    if (!password.isNull())
        o.insert(QStringLiteral("password"), password);
    o.insert(QStringLiteral("gps_latitude"), QString(""));
    o.insert(QStringLiteral("gps_longitude"), QString(""));
    o.insert(QStringLiteral("gps_altitude"), QString(""));
    o.insert(QStringLiteral("location"), QString(""));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray PackageParser::packInterval(int seconds)
{
    QJsonObject o;
    o.insert(QStringLiteral("interval"), seconds);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {

// The members any reader here keeps, wherever they stand; every other member is parsed and dropped, so an
// object of many members, or one long text nobody reads, costs no memory of its own.
constexpr const char* kKept[] = {"code",      "msg",           "groupid",   "group",     "userid",
                                 "name",      "rank",          "id",        "device_name", "serial_number",
                                 "is_online", "is_active",     "file_name", "local_mtime", "interval"};
constexpr int kKeptCount = int(sizeof kKept / sizeof kKept[0]);

int keptIndex(const char* key, size_t n)
{
    for (int i = 0; i < kKeptCount; ++i) {
        if (std::strlen(kKept[i]) == n && std::memcmp(kKept[i], key, n) == 0)
            return i;
    }
    return -1;
}

// One JSON scalar as the envelope reader keeps it; anything else (objects, arrays, null) is "none". A text
// is a view into the body parsed in place, made a QString only when asked for.
struct Scalar {
    enum Kind { None, Number, Text, Bool } kind = None;
    double number = 0;
    const char* text = nullptr;
    size_t length = 0;
    bool boolean = false;

    // As QJsonValue::toInt: an integral number in range, else the default.
    int toInt(int otherwise) const
    {
        if (kind != Number || !std::isfinite(number) || number != std::floor(number) || number < INT_MIN ||
            number > INT_MAX)
            return otherwise;
        return int(number);
    }
    double toDouble(double otherwise) const { return kind == Number ? number : otherwise; }
    QString toString() const { return kind == Text ? QString::fromUtf8(text, int(length)) : QString(); }
    bool toBool(bool otherwise) const { return kind == Bool ? boolean : otherwise; }
};

// The kept scalar members of one object (the last of equal names wins).
struct Members {
    std::array<Scalar, kKeptCount> values;
    void set(int index, const Scalar& v) { values[size_t(index)] = v; }
    void clear() { values.fill(Scalar{}); }
    Scalar get(const char* key) const
    {
        const int i = keptIndex(key, std::strlen(key));
        return i >= 0 ? values[size_t(i)] : Scalar{};
    }
};

// Reads a reply envelope {"code": n, "msg": "...", "data": {...}} in one pass without building a document:
// the envelope's scalars, the scalars of "data", and, when a list is named, each object of data's array of
// that name handed to `entry` as it ends. The body is parsed in place and nothing of it is kept beyond the
// kept members of one entry; a list longer than the cap stops the parse.
class EnvelopeReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EnvelopeReader> {
public:
    EnvelopeReader(const char* listKey, std::function<void(const Members&)> entry)
        : m_listKey(listKey ? listKey : ""), m_entry(std::move(entry))
    {
    }

    Members envelope, data;
    int entries = 0;
    bool tooLong = false, notObject = false;

    // Objects and arrays nest no deeper than a document of the platform's would: deeper text is refused
    // before it costs more than this much stack.
    static constexpr size_t kMaxDepth = 1024;

    bool StartObject()
    {
        if (m_stack.size() >= kMaxDepth) {
            notObject = true;
            return false;
        }
        Kind k = Other;
        if (m_stack.empty())
            k = Root;
        else if (top() == Root && keyIs("data"))
            k = Data;
        else if (top() == List)
            k = Entry;
        if (k == Entry)
            m_current.clear();
        m_stack.push_back(k);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        const Kind k = pop();
        if (k != Entry)
            return true;
        if (++entries > PackageParser::kMaxListEntries) {
            tooLong = true;
            return false;
        }
        if (m_entry)
            m_entry(m_current);
        return true;
    }
    bool StartArray()
    {
        if (m_stack.empty() || m_stack.size() >= kMaxDepth) {
            notObject = true;
            return false;
        }
        m_stack.push_back(top() == Data && !m_listKey.empty() && keyIs(m_listKey.c_str()) ? List : Other);
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        m_key = s;
        m_keyLength = n;
        return true;
    }
    bool Null() { return scalar(Scalar{}); }
    bool Bool(bool b)
    {
        Scalar v;
        v.kind = Scalar::Bool;
        v.boolean = b;
        return scalar(v);
    }
    bool Int(int i) { return Double(i); }
    bool Uint(unsigned u) { return Double(u); }
    bool Int64(int64_t i) { return Double(double(i)); }
    bool Uint64(uint64_t u) { return Double(double(u)); }
    bool Double(double d)
    {
        Scalar v;
        v.kind = Scalar::Number;
        v.number = d;
        return scalar(v);
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        Scalar v;
        v.kind = Scalar::Text;
        v.text = s;
        v.length = n;
        return scalar(v);
    }

private:
    enum Kind { Root, Data, List, Entry, Other };
    Kind top() const { return m_stack.back(); }
    Kind pop()
    {
        const Kind k = m_stack.back();
        m_stack.pop_back();
        return k;
    }
    bool keyIs(const char* name) const
    {
        return std::strlen(name) == m_keyLength && std::memcmp(name, m_key, m_keyLength) == 0;
    }
    bool scalar(const Scalar& v)
    {
        if (m_stack.empty()) {
            notObject = true;
            return false;
        }
        const Kind k = top();
        if (k != Root && k != Data && k != Entry)
            return true;
        const int index = keptIndex(m_key, m_keyLength);
        if (index < 0)
            return true;
        (k == Root ? envelope : k == Data ? data : m_current).set(index, v);
        return true;
    }

    std::string m_listKey;
    std::function<void(const Members&)> m_entry;
    std::vector<Kind> m_stack;
    // Points into the body, which the parse leaves in place.
    const char* m_key = "";
    size_t m_keyLength = 0;
    Members m_current;
};

char firstNonSpace(const QByteArray& body)
{
    for (const char c : body) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    }
    return '\0';
}

// Parses `body` with `reader`; false (logged when asked) when it is no JSON object or its list is too long.
// The reader's texts point into `body`, which must outlive them.
bool readBody(QByteArray& body, const QString& path, EnvelopeReader& reader, bool log)
{
    // A JSON text holds no NUL byte; the reader's input ends at one.
    if (body.isEmpty() || body.contains('\0')) {
        if (log)
            logRefused(path, "json", int(rapidjson::kParseErrorDocumentEmpty));
        return false;
    }
    rapidjson::Reader parser;
    rapidjson::ParseResult r;
    const char first = firstNonSpace(body);
    if (first == '{' || first == '"') {
        // In place: texts are unescaped where they stand, so the parse copies nothing of the body.
        rapidjson::InsituStringStream in(body.data());
        r = parser.Parse<rapidjson::kParseInsituFlag>(in, reader);
    } else {
        // No object: the parse ends at the first value, keeping nothing of it, so the body is left as it is.
        rapidjson::StringStream in(body.constData());
        r = parser.Parse<rapidjson::kParseDefaultFlags>(in, reader);
    }
    if (r)
        return true;
    if (log) {
        if (reader.tooLong)
            logRefused(path, "list too long", PackageParser::kMaxListEntries);
        else
            logRefused(path, "json", reader.notObject ? int(rapidjson::kParseErrorValueInvalid) : int(r.Code()));
    }
    return false;
}

bool readEnvelope(QByteArray& body, const QString& path, int expected, int& code, EnvelopeReader& reader,
                  QString* msg = nullptr)
{
    code = -1;
    if (!readBody(body, path, reader, true))
        return false;
    code = reader.envelope.get("code").toInt(-1);
    if (msg)
        *msg = reader.envelope.get("msg").toString();
    if (code != expected) {
        logRefused(path, "httpapi", code);
        return false;
    }
    return true;
}

} // namespace

bool PackageParser::parseEnvelope(QByteArray body, const QString& path, int* code, QString* msg, bool log)
{
    EnvelopeReader reader(nullptr, nullptr);
    const bool ok = readBody(body, path, reader, log);
    if (code)
        *code = ok ? reader.envelope.get("code").toInt(-1) : -1;
    if (ok && msg)
        *msg = reader.envelope.get("msg").toString();
    return ok;
}

bool PackageParser::checkCode(QByteArray body, int expected, const QString& path, int& code, QString* msg)
{
    if (!parseEnvelope(std::move(body), path, &code, msg, true))
        return false;
    if (code != expected) {
        logRefused(path, "httpapi", code);
        return false;
    }
    return true;
}


bool PackageParser::parseLogin(QByteArray body, const QString& path, CloudUser* user, int& code)
{
    EnvelopeReader reader(nullptr, nullptr);
    if (!readEnvelope(body, path, CodeLoginOk, code, reader))
        return false;
    if (user) {
        const Members& data = reader.data;
        user->groupId = data.get("groupid").toInt(-1);
        user->group = data.get("group").toString();
        user->userId = data.get("userid").toInt(-1);
        user->name = data.get("name").toString();
        user->rank = data.get("rank").toInt(-1);
    }
    return true;
}

bool PackageParser::parseDeviceList(QByteArray body, const QString& path, QList<DjangoDevice>& list,
                                    int& code)
{
    QList<DjangoDevice> devices;
    EnvelopeReader reader("device_list", [&devices](const Members& d) {
        DjangoDevice dev;
        dev.id = d.get("id").toInt(0);
        dev.deviceName = d.get("device_name").toString();
        dev.serialNumber = d.get("serial_number").toString();
        dev.online = d.get("is_online").toBool(false);
        dev.active = d.get("is_active").toBool(false);
        devices.append(dev);
    });
    if (!readEnvelope(body, path, CodeListOk, code, reader))
        return false;
    list = std::move(devices);
    return true;
}

bool PackageParser::parseFileList(QByteArray body, const QString& path, CloudFileInfo& info, int& code)
{
    // Only the last entry (the newest file) counts, so only it is kept.
    Members last;
    EnvelopeReader reader("file_list", [&last](const Members& f) { last = f; });
    if (!readEnvelope(body, path, CodeListOk, code, reader))
        return false;
    if (reader.entries == 0) {
        zidevu::logWarn("No remote file existed.");
        return false;
    }
    const QString name = last.get("file_name").toString();
    if (name.isEmpty()) {
        zidevu::logWarn("Remote file name is empty.");
        return false;
    }
    info.id = last.get("id").toInt(-1);
    info.fileName = name;
    // Out-of-range or non-finite times are clamped rather than converted with undefined behaviour.
    double t = last.get("local_mtime").toDouble(0.0);
    if (!std::isfinite(t))
        t = 0.0;
    t = std::max(-9.0e15, std::min(9.0e15, t));
    info.timeText = Util::timeText(static_cast<int64_t>(t));
    return true;
}

bool PackageParser::parseInterval(QByteArray body, const QString& path, int& interval, int& unit, int& code,
                                  QString* msg)
{
    EnvelopeReader reader(nullptr, nullptr);
    if (!readEnvelope(body, path, CodeIntervalOk, code, reader, msg))
        return false;
    interval = reader.data.get("interval").toInt(300);
    unit = 0;
    return true;
}
