#pragma once
// Closes the message boxes a dialog opens modally and keeps what they said.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QList>
#include <QStringList>
#include <QTimer>

class MessageBoxCatcher {
public:
    MessageBoxCatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    seen << box->windowTitle() + QStringLiteral(" / ") + box->text();
                    closesAfterMs << box->property("closesAfterMs").toInt();
                    QAbstractButton* ok = box->button(QMessageBox::Ok);
                    okTexts << (ok ? ok->text() : QString());
                    box->done(QMessageBox::Ok);
                }
            }
        });
        m_timer.start(5);
    }
    QStringList seen;
    // Each box's own time-out (0: it stays until closed).
    QList<int> closesAfterMs;
    // Each box's OK button text (empty: none).
    QStringList okTexts;

private:
    QTimer m_timer;
};
