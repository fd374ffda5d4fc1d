#pragma once
// A box that closes itself can vanish just as the operator clicks its button: the click would land on the
// window beneath it and act there (select a camera, press a button) instead. After a box closed itself, the
// guard drops, within kWindowMs, the presses on the windows the box covered that land where the box was, and
// the keys that answer a box (Enter, Return, Space, Escape) sent to those windows, with the release or double
// click of a press it dropped. Everything else is taken: a window opened after the box (the next question),
// another window, and the rest of the covered window. GUI thread only.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

class QWidget;

class LateClickGuard : public QObject {
public:
    static constexpr int kWindowMs = 1000;

    // Starts the window now for `box`, still shown where it was (the guard is installed on the application at
    // the first call).
    static void arm(const QWidget* box);
    // Whether input would be dropped now somewhere.
    static bool armed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static LateClickGuard* instance();
    // Whether the event's window is one the closed box covered.
    bool covers(QObject* watched) const;

    QElapsedTimer m_since;
    QRect m_area;                     // where the box was, on the screen
    QList<QPointer<QWindow>> m_covered;
    bool m_pressDropped = false;
};
