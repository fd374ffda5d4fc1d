#pragma once
// The outputs the alarm dispatcher switches besides the light. Called on the dispatcher's thread only;
// each call returns at once (the work runs on the output's own thread).
#include <QStringList>

class AlarmSoundOutput {
public:
    virtual ~AlarmSoundOutput() = default;
    // A repeated request for the level already playing changes nothing.
    virtual void play(int level) = 0;
    virtual void stop() = 0;
};

class AlarmSmsOutput {
public:
    virtual ~AlarmSmsOutput() = default;
    virtual void send(const QStringList& texts) = 0;
};
