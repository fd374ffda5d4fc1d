#pragma once
// SIGTERM, SIGINT and SIGHUP (a closed terminal, a logout) as a confirmed exit. The handlers are installed before anything else of start-up,
// so a stop asked for while the program is still starting is kept and acted on once the window exists:
// the program then ends as after a normal close (configuration written, "Application exit." logged).
#include <functional>

class MainWindow;
class QObject;

namespace Termination {

// First thing in main; safe to call once only.
void install();
// A stop has been asked for.
bool requested();
// From now on a stop closes the window without asking (a stop asked for earlier is seen by requested()).
void closeOnRequest(MainWindow& window);
// From now on, while `owner` exists, a stop runs `act` on the thread of `owner`.
void onRequest(QObject& owner, std::function<void()> act);

} // namespace Termination
