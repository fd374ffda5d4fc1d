// The main of the cloud client's test programs: the process's log goes to the catcher the tests read, and a
// Qt application object runs the client's threads.
#include "CloudFixtures.h"
#include "zidevu/Logger.h"

#include <QCoreApplication>
#include <spdlog/spdlog.h>

void installLogCatcher()
{
    auto logger = std::make_shared<spdlog::logger>("cloud-test", LogCatcher::shared());
    logger->set_level(spdlog::level::debug);
    spdlog::register_logger(logger);
    appLogger = std::make_shared<zidevu::Logger>("", "cloud-test", 1, 1 << 20, 1);
}

int main(int argc, char** argv)
{
    installLogCatcher();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
