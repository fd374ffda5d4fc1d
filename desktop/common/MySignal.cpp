#include "MySignal.h"

// Built during static initialisation, on the thread that becomes the GUI thread.
MySignal* mySignal = new MySignal;
