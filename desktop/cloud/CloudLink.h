#pragma once
// CloudLink: one HttpUser's side on the cloud thread, the one thread on which every exchange with the
// platform runs (through that thread's HttpClient, so all users share its connections), so neither a slow nor
// a hostile platform holds the GUI thread. The link starts its user's exchanges there and runs each reply's
// reader there too (a body is parsed off the GUI thread); what the reader returns goes back through a queued
// signal and runs on the user's thread, in the order the replies ended. The thread lives while any link does;
// its end is waited for only at the program's.
#include "HttpClient.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

using CloudContinuation = std::function<void()>;
// Runs on the cloud thread with the reply; its result runs on the user's thread (an empty one: nothing).
using CloudReader = std::function<CloudContinuation(HttpReply&)>;

// What comes back for one exchange: the cookies its reply set (for the user's cookie jar) and the rest of
// its reader's work.
struct CloudDelivery {
    QUrl url;
    QList<QNetworkCookie> cookies;
    CloudContinuation run;
};
Q_DECLARE_METATYPE(CloudDelivery)

namespace CloudThread {
// The client of the shared thread, which starts on first use. The last holder to let go only asks the thread
// to end (its exchanges are let go without a word): it never waits for it.
std::shared_ptr<HttpClient> acquire();
// Waits, up to kEndMs each, for the threads let go of to end: at exit, once the window is gone (and as the
// application object ends).
void waitForEnd();
constexpr int kEndMs = 5000;
} // namespace CloudThread

class CloudLink : public QObject {
    Q_OBJECT
public:
    // Made on any thread and moved to the client's; destroy it with deleteLater, which ends its exchanges
    // without a word.
    explicit CloudLink(HttpClient* client);
    ~CloudLink() override;

    // Both may be called from any thread; the work is queued to the cloud thread.
    void submit(quint64 id, HttpRequest request, CloudReader read);
    void abandon(quint64 id);

signals:
    void delivered(CloudDelivery delivery);

private:
    QPointer<HttpClient> m_client;
    QHash<quint64, quint64> m_exchanges; // cloud thread only: the user's id, the client's
};
