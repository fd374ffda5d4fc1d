#pragma once
// A box that closes itself can vanish just as the operator clicks its button: the click would land on the
// window beneath it and act there (select a camera, press a button) instead. After a box closed itself, the
// guard drops the clicks and the keys that answer a box (Enter, Return, Space, Escape) that arrive within
// kWindowMs, with the release or double click of a press it dropped. GUI thread only.
#include <QElapsedTimer>
#include <QObject>

class LateClickGuard : public QObject {
public:
    static constexpr int kWindowMs = 1000;

    // Starts the window now (the guard is installed on the application at the first call).
    static void arm();
    // Whether input would be dropped now.
    static bool armed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static LateClickGuard* instance();

    QElapsedTimer m_since;
    bool m_pressDropped = false;
};
