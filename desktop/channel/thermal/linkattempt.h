#pragma once
// One link of a thermal camera, made off the GUI thread: the SDK channel is taken, the SDK's link wait runs
// with what blocks beside it (the camera records read after the link, the device's name written into the
// camera and read back) and the outcome is handed back queued to the thread of the object that asked. An
// attempt given up before its outcome was taken (its channel stopped, rebuilt or destroyed) unlinks and frees
// its SDK channel itself, so a camera the operator removed is never left linked. One attempt at a camera's
// address runs at a time: a new one waits until the one before it has ended and been undone. The program
// waits for the attempts still running before it ends (waitForAll), and the application object's end waits
// for them too, so no link outlives the SDK.
//
// The waits between two tries of a camera that could not be linked: LinkBackoff.
#include "cbrxdevice.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// What one link sends: the camera's address and ports, the cloud login (user, password, serial) and the
// link account, the time-out, and the name to write into the camera when the device keeps it in sync.
struct LinkRequest {
    QByteArray ip;
    int32_t commandPort = 33596;
    int32_t imagePort = 33597;
    QByteArray user, password;
    int32_t serialNumber = 0;
    QByteArray user2, password2;
    uint32_t timeoutMs = 1000;
    bool syncName = false;
    QByteArray name;  // local 8-bit code page; cut to the camera's name field
};

class LinkAttempt : public std::enable_shared_from_this<LinkAttempt> {
public:
    // Called on the receiver's thread with the attempt whose link ended.
    using Done = std::function<void(const std::shared_ptr<LinkAttempt>&)>;

    // Starts the link on a link thread; `done` runs on `receiver`'s thread unless the attempt is given up
    // first, which the receiver does before it is destroyed. Outcomes are handed to that thread one per
    // turn of its event loop.
    static std::shared_ptr<LinkAttempt> start(LinkRequest request, QObject* receiver, Done done);
    // Makes the link on the calling thread (a caller that needs the answer now).
    static std::shared_ptr<LinkAttempt> runHere(LinkRequest request);

    LinkAttempt(const LinkAttempt&) = delete;
    LinkAttempt& operator=(const LinkAttempt&) = delete;
    ~LinkAttempt();

    // Blocks until the link has ended.
    void wait();
    bool linked() const;
    // The SDK's reason for a failed link (see CBrxDevice::linkError); 0 after a link that worked.
    uint32_t linkError() const;
    // The linked device, handed over once; empty after a failed link (the link gives its SDK channel back).
    std::shared_ptr<CBrxDevice> take();
    // The outcome is not wanted any more: a link still waiting for its camera is cut short, a device not
    // taken yet is unlinked and freed now - both on the link threads.
    void giveUp();

    // Waits for every attempt still running (at exit, once their channels are gone), and for the other camera
    // work run on the link threads.
    static void waitForAll();
    // Runs other work that waits for a camera (or a disk: a detector's model) on a link thread, joined as the
    // links are.
    static void runOnLinkThread(std::function<void()> work);

private:
    explicit LinkAttempt(LinkRequest request);
    void run();
    void deliver();
    // The outcomes waiting on the receivers' thread, taken one per turn of its event loop.
    static void queueOutcome(std::shared_ptr<LinkAttempt> attempt);
    static void takeNextOutcome();

    const LinkRequest m_request;
    QObject* m_receiver = nullptr;  // touched only while it is known alive: before giveUp, under m_mutex
    Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::shared_ptr<CBrxDevice> m_linking;  // the device while its link runs
    std::shared_ptr<void> m_address;  // the camera's address, held while the linked device waits here
    std::shared_ptr<CBrxDevice> m_device;
    bool m_finished = false;
    bool m_linked = false;
    bool m_givenUp = false;
    uint32_t m_linkError = 0;
};

// The waits between the tries of a camera that could not be linked: a few seconds at first, doubling up to
// half a minute, so a camera that comes late is found soon and one that stays away costs little.
class LinkBackoff {
public:
    static constexpr int kFirstMs = 2000;
    static constexpr int kLongestMs = 30000;

    // The wait before the next try; each call doubles the one after it, up to the longest.
    int nextMs();
    void reset() { m_nextMs = 0; }

    // Process-wide, for tests that cannot wait half a minute; (0, 0) puts the built-in waits back.
    static void setWaits(int firstMs, int longestMs);

private:
    int m_nextMs = 0;
};
