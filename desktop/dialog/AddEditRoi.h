#pragma once
// The modal dialog in which the operator names a new or edited region and sets its two alarm ranges, its
// alarm mode, its emissivity and the device's sample rate. The region manager builds it with the region's
// values, runs it with its own mutex released and, when accepted, reads name(), settings() and sampleRate().
// Shown temperatures are in the display unit; stored ones are milli-degrees Celsius. GUI thread only.
#include "RoiRecords.h"

#include <QDialog>
#include <QRect>

#include <string>
#include <vector>

namespace Ui {
class AddEditRoi;
}
class QLineEdit;

class AddEditRoi : public QDialog {
    Q_OBJECT
public:
    // takenNames: names the region may not take (those of the other completed regions).
    AddEditRoi(const std::vector<std::string>& takenNames, const std::string& name,
               const RoiAlarmSettings& settings, const QRect& bounds, int sampleRate, QWidget* parent = nullptr);
    ~AddEditRoi() override;

    // A mask is never measured: it has no alarm ranges, alarm mode nor emissivity. Hidden, they are neither
    // checked nor changed by OK.
    void setAlarmFieldsShown(bool shown);

    const std::string& name() const { return m_name; }
    const RoiAlarmSettings& settings() const { return m_settings; }
    int sampleRate() const { return m_sampleRate; }

    // Whether the texts would be accepted as a name, a range bound and an emissivity.
    static bool isAcceptableName(const QString& text);
    static bool isAcceptableRange(const QString& text);
    static bool isAcceptableEmissivity(const QString& text);

private slots:
    void on_buttonOk_clicked();
    void on_buttonCancel_clicked();
    void on_checkNotShow_stateChanged(int state);
    void on_editAlarmRange1High_textChanged(const QString& text);

private:
    void initValidators();
    void showRoi();
    // Tells the operator, then gives the focus to the field. Short refusals close themselves after a
    // moment; explained ones stay until closed.
    void refuse(const QString& text, QLineEdit* field, bool explained = false);
    void takeSampleRate();

    Ui::AddEditRoi* ui;
    std::vector<std::string> m_takenNames;
    std::string m_name;
    RoiAlarmSettings m_settings;
    QRect m_bounds;
    int m_sampleRate;
    bool m_alarmFields = true;
};
