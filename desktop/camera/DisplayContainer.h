#pragma once
// One display cell per device, built from its configuration. Until the channels exist it shows the
// device's name and address and never plays.
#include "CameraConfig.h"

#include <QFrame>

class QLabel;

class DisplayContainer : public QFrame {
    Q_OBJECT
public:
    DisplayContainer(const QString& group, const QString& name, QWidget* parent = nullptr);

    void rebuild();
    bool loginIr() { return false; }
    bool loginVis() { return false; }
    void logout() { m_playing = false; }
    bool playIr() { return false; }
    void stop() { m_playing = false; }
    void snapshot() {}
    bool isIrPlaying() const { return m_playing; }
    bool isVisPlaying() const { return false; }

private:
    QString m_group;
    QString m_name;
    QLabel* m_label = nullptr;
    bool m_playing = false;
};
