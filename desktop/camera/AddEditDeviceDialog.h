#pragma once
// Adds a device to a group or edits one. This first form asks for the name, the thermal camera's
// address and serial number; the add form registers the new record itself before it accepts.
#include "CameraConfig.h"

#include <QDialog>

class QLineEdit;
class QCheckBox;

class AddEditDeviceDialog : public QDialog {
    Q_OBJECT
public:
    // Add form.
    AddEditDeviceDialog(const QString& group, QWidget* parent = nullptr);
    // Edit form.
    AddEditDeviceDialog(const QString& group, const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QString initialName() const { return m_initialName; }
    bool isThroughServerHttp() const { return m_isThroughServerHttp; }

    void accept() override;

private:
    void build();
    bool check(QString& error) const;

    QString m_group;
    QString m_initialName;
    QString m_name;
    bool m_isThroughServerHttp = false;
    bool m_edit = false;
    CameraConfigPtr m_config;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QLineEdit* m_serialEdit = nullptr;
    QCheckBox* m_httpCheck = nullptr;
};
