#pragma once
// The panel on which the operator enables the serial alarm light and picks or types its port and line settings.
// It keeps no state besides its controls: the settings page loads it and reads it back.
#include "SerialSettings.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace Ui {
class SerialSettingWidget;
}

class SerialSettingWidget : public QWidget {
    Q_OBJECT
public:
    // The serial ports the system lists, in its order (tests pass their own).
    using PortLister = std::function<QStringList()>;
    static QStringList systemPorts();

    explicit SerialSettingWidget(QWidget* parent = nullptr, PortLister ports = PortLister());
    ~SerialSettingWidget() override;

    // A stored port the system does not list (a link under /dev/serial, a pseudo-terminal) is shown and kept
    // while its device is there; a port that is gone shows no port.
    void loadSettings(bool enabled, const SerialSettings& settings);
    // Why the light cannot be used, shown under the controls; empty hides the line.
    void setProblem(const QString& problem);
    QString problem() const;
    // All six fields, also while disabled; returns the "Enabled" state.
    bool readSettings(SerialSettings& out) const;

private slots:
    void on_checkEnabled_stateChanged(int state);

private:
    Ui::SerialSettingWidget* ui;
    PortLister m_ports;
};
