// A link still waiting for its camera when the application object ends: the object's end waits for the link
// thread, so no link outlives it into the exit, where the libraries a link uses tear themselves down. This
// program has no application object of its own: the test makes one and ends it.
#include "channel/thermal/linkattempt.h"

#include "camsim/camsim.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(LinkAttemptAtAppEnd, TheApplicationObjectEndsOnlyOnceALinkStillWaitingForItsCameraHasEnded)
{
    camsim::Config cc;
    cc.address = "127.0.0.37";
    camsim::Camera camera(cc);
    std::string error;
    ASSERT_TRUE(camera.start(&error)) << error;
    camera.setFault(camsim::word::kLinkAnswer, camsim::Fault::kHeld);
    std::weak_ptr<LinkAttempt> link;  // the link thread holds the attempt until its work has ended
    {
        int argc = 1;
        char name[] = "linkattempt_app_end_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        LinkRequest request;
        request.ip = "127.0.0.37";
        request.timeoutMs = 1000;
        link = LinkAttempt::start(request, nullptr, {});
        ASSERT_TRUE(camera.waitFor(camsim::word::kLinkRequest, 1, 5000));
        ASSERT_FALSE(link.expired()) << "the link ended before the application object did";
    }
    EXPECT_TRUE(link.expired()) << "the link thread outlived the application object";
    camera.releaseHeld();
    LinkAttempt::waitForAll();
}
