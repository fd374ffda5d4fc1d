#pragma once
// The camera channel as every video window, cell, grid and menu sees it. The order of the operations is part
// of the interface (the implementing classes derive from QObject first, then from this). All operations are
// called on the GUI thread; the state goes closed -> linked (login) -> playing (play) -> linked (stop) ->
// closed (logout), and a destroyed channel leaves its source closed.
#include <QColor>
#include <QString>
#include <cstdint>

class CameraAction {
public:
    virtual ~CameraAction() = default;
    virtual bool login() = 0;                 // true also when already linked
    virtual void logout() = 0;                // stops first where needed
    virtual bool isLogin() = 0;
    virtual bool play() = 0;                  // true also when already playing
    virtual void refresh() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() = 0;
    virtual bool hasImage() = 0;              // the picture holds a frame that may be painted
    virtual bool snapshot(QString path) = 0;  // empty path: the channel chooses one
    virtual bool startRecord(QString path) = 0;
    virtual bool stopRecord() = 0;
    virtual bool isRecording() = 0;
    virtual int64_t recordDuration() = 0;     // milliseconds
    virtual bool isAlarming() = 0;
    virtual void setAlarmColor(const QColor& color) = 0;
    virtual bool imageSize(int& width, int& height) = 0;  // false, outputs untouched, without a picture size
    virtual bool isVisibleChannel() = 0;
};
