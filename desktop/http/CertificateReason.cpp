/*
 * Turns the SSL errors of a refused certificate into one line of text and remembers the last
 * refusal told. describe() gives each error a phrase and joins the different ones. isNews() and
 * peerAccepted() share a single remembered note, guarded by a mutex; it serves the whole process,
 * not one peer.
 */
#include "CertificateReason.h"

#include <QDateTime>
#include <QMultiMap>
#include <QSslCertificate>
#include <QStringList>

#include <mutex>

namespace {

// Names come from the peer: each is cut so one long name cannot push the others out of the line.
QString clip(const QString& s, int max = 48)
{
    // The dots count towards max: a name of 60 characters keeps its first 45 and ends up 48 long.
    return s.size() <= max ? s : s.left(max - 3) + QStringLiteral("...");
}

QString quoted(const QString& s) { return QLatin1Char('\'') + clip(s) + QLatin1Char('\''); }

QStringList names(const QSslCertificate& c)
{
    QStringList out;
    for (const QString& cn : c.subjectInfo(QSslCertificate::CommonName))
        out << cn;
    const auto alt = c.subjectAlternativeNames();
    for (auto it = alt.cbegin(); it != alt.cend(); ++it) {
        // The common name is often repeated among the alternative names; it is listed once.
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) && !out.contains(it.value()))
            out << it.value();
    }
    return out;
}

QString nameList(const QSslCertificate& c)
{
    const QStringList all = names(c);
    if (all.isEmpty())
        return QStringLiteral("no name");
    QStringList shown;
    for (int i = 0; i < all.size() && i < 3; ++i)
        shown << quoted(all[i]);
    // Five names give three quoted ones and "2 more".
    if (all.size() > 3)
        shown << QStringLiteral("%1 more").arg(all.size() - 3);
    return shown.join(QStringLiteral(", "));
}

QString issuer(const QSslCertificate& c)
{
    const QString name = c.issuerDisplayName();
    return name.isEmpty() ? QStringLiteral("an unnamed issuer") : quoted(name);
}

QString dateText(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")); }

std::mutex g_noteMutex;
QString g_lastNote;

} // namespace

namespace CertificateReason {

QString describe(const QList<QSslError>& errors, const QString& askedHost)
{
    QStringList parts;
    auto add = [&parts](const QString& part) {
        if (!parts.contains(part))
            parts << part;
    };
    for (const QSslError& e : errors) {
        const QSslCertificate& c = e.certificate();
        switch (e.error()) {
        case QSslError::NoError:
            break;
        case QSslError::HostNameMismatch:
            add(QStringLiteral("issued to %1, not to %2").arg(nameList(c), quoted(askedHost)));
            break;
        // One untrusted chain can raise several of these errors; with the same issuer they give
        // the same phrase, which add() keeps once.
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            add(QStringLiteral("issuer %1 unknown").arg(issuer(c)));
            break;
        case QSslError::CertificateExpired:
            add(QStringLiteral("expired %1").arg(dateText(c.expiryDate())));
            break;
        case QSslError::CertificateNotYetValid:
            add(QStringLiteral("not valid before %1").arg(dateText(c.effectiveDate())));
            break;
        default:
            add(e.errorString());
            break;
        }
    }
    return parts.join(QStringLiteral("; "));
}

bool isNews(const QString& note)
{
    // Comparing and storing under one lock keeps two threads with the same note from both being
    // told true.
    std::lock_guard<std::mutex> lock(g_noteMutex);
    if (note == g_lastNote)
        return false;
    g_lastNote = note;
    return true;
}

void peerAccepted()
{
    std::lock_guard<std::mutex> lock(g_noteMutex);
    // An empty note differs from any real one, so the next refusal is told even if it repeats the
    // last.
    g_lastNote.clear();
}

} // namespace CertificateReason
