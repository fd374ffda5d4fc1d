/*
 * Puts a link failure into words, once for the operator and once for the log. The operator's texts
 * share one translated first line and add a second that names the address; the contested text has
 * a function of its own, which the general one calls, so both give the same words.
 */
#include "LinkFailure.h"

#include "AppSettings.h"

#include <QCoreApplication>

// The cell's own texts, translated in the cell's context.
namespace {
QString failureHead()
{
    return QCoreApplication::translate("DisplayContainer", "Fail to login ir device!") + QLatin1Char('\n');
}
} // namespace

QString linkFailureText(LinkFailure failure, const _CameraConfig& c)
{
    const QString& ip = c.irIpAddr;
    const QString head = failureHead();
    switch (failure) {
    case LinkFailure::None: break;
    case LinkFailure::Unreachable:
        return head + QCoreApplication::translate("DisplayContainer", "No answer from %1.").arg(ip);
    // The values go in through one arg() call, so a user name that holds "%3" is shown as typed
    // and not filled in again.
    case LinkFailure::Refused:
        // Through the cloud platform the camera is given two accounts, the device's and the link account of
        // the settings, and its no does not say which it turned down.
        if (c.isThroughServerCindra)
            return head + QCoreApplication::translate(
                              "DisplayContainer",
                              "The camera at %1 refused the login: the account \"%2\" or the link account \"%3\".")
                              .arg(ip, c.irUserName, AppSettings::instance().cloudLinkUser);
        return head +
               QCoreApplication::translate("DisplayContainer", "The camera at %1 refused the password.").arg(ip);
    case LinkFailure::PasswordNeeded:
        return head + QCoreApplication::translate("DisplayContainer", "The camera at %1 needs a password.").arg(ip);
    case LinkFailure::Contested: return contestedLinkText(ip);
    }
    // Reached for None and for a number outside the enum, which an int carried as a failure could
    // be.
    return QString();
}

QString contestedLinkText(const QString& address)
{
    return failureHead() +
           QCoreApplication::translate("DisplayContainer", "Another host answers for the camera at %1.").arg(address);
}

// Returns string literals, valid for the whole run and untranslated, so the log reads the same in
// each language.
const char* linkFailureReason(LinkFailure failure)
{
    switch (failure) {
    case LinkFailure::None: return "";
    case LinkFailure::Unreachable: return "no answer";
    case LinkFailure::Refused: return "the camera refused the login";
    case LinkFailure::PasswordNeeded: return "the camera asks for a password";
    case LinkFailure::Contested: return "answers in its name contradict each other: another host answers for it";
    }
    return "";
}
