#pragma once
// Changes the addressing of one camera found on the LAN on a private copy of its network record. The dialog
// sends nothing to the camera; the caller broadcasts the accepted record. Address, mask and gateway must be
// valid IPv4 texts before the dialog accepts with a static address.
#include "IpV4Cfg.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class NetConfigDialog : public QDialog {
    Q_OBJECT
public:
    NetConfigDialog(const _IpV4Cfg& record, QWidget* parent = nullptr);

    // The edited record; read it after the dialog was accepted.
    std::shared_ptr<_IpV4Cfg> config() const { return m_config; }

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();
    void on_checkBoxUseStaticIp_stateChanged(int state);

private:
    void build();
    void fill();
    void updateEnabled();
    // False (with the warning shown and the focus on the edit) when a static address is not valid.
    bool validate(uint32_t& ip, uint32_t& mask, uint32_t& gateway);

    std::shared_ptr<_IpV4Cfg> m_config;
    uint32_t m_initialIp = 0;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_serial = nullptr;
    QCheckBox* m_static = nullptr;
    QLabel* m_ipLabel = nullptr;
    QLabel* m_maskLabel = nullptr;
    QLabel* m_gatewayLabel = nullptr;
    QLineEdit* m_ip = nullptr;
    QLineEdit* m_mask = nullptr;
    QLineEdit* m_gateway = nullptr;
};
