// A reply body (or a Content-Disposition header) from the platform. The first byte picks the reader (the
// envelope alone, also where one success code is required); a reader that accepts must report its success
// code, and a file name that comes back must be one that may be written.
#include "CloudFileName.h"
#include "PackageParser.h"

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const QString path = QStringLiteral("/fuzz");
    int code = 0;
    switch (data[0] % 8) {
    case 0: {
        CloudUser u;
        if (PackageParser::parseLogin(body, path, &u, code)) check(code == PackageParser::CodeLoginOk);
        break;
    }
    case 1: {
        QList<DjangoDevice> list;
        if (PackageParser::parseDeviceList(body, path, list, code)) check(code == PackageParser::CodeListOk);
        break;
    }
    case 2: {
        CloudFileInfo f;
        if (PackageParser::parseFileList(body, path, f, code)) check(!f.fileName.isEmpty());
        break;
    }
    case 3: {
        int interval = 0, unit = 1;
        QString msg;
        if (PackageParser::parseInterval(body, path, interval, unit, code, &msg)) check(unit == 0);
        break;
    }
    case 4: {
        if (!PackageParser::parseEnvelope(body, path, &code, nullptr, false)) check(code == -1);
        break;
    }
    case 6: {
        // The envelope of a reply that must carry one success code: any other code is refused.
        static const int expected[] = {PackageParser::CodeLogoutOk, PackageParser::CodeIntervalSet,
                                       PackageParser::CodeLoginOk};
        QString msg;
        const int want = expected[size % 3];
        if (PackageParser::checkCode(body, want, path, code, &msg)) check(code == want);
        break;
    }
    case 7: {
        QString msg;
        if (!PackageParser::parseEnvelope(body, path, &code, &msg, true)) check(code == -1 && msg.isEmpty());
        break;
    }
    case 5: {
        const QString name = CloudFileName::fromContentDisposition(body);
        check(name.isEmpty() || CloudFileName::isAcceptable(name));
        check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")));
        break;
    }
    default: break;
    }
    return 0;
}
