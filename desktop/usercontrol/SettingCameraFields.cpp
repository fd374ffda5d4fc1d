// The settings page's camera records shown in and patched from its controls.
//
// Temperatures are shown in the unit of the settings. Absolute temperatures take the unit's offset; spans
// and deltas (the minimum enlarged range, the FFC trigger delta, the offset correction) only its scale, so
// a range of 5 °C shows 9 °F. Whole-degree fields round to the nearest degree both ways, so a value read
// and sent back unchanged reaches the camera as it was.
#include "SettingWidget.h"

#include "DeviceRegistry.h"
#include "SettingWidgetUi.h"
#include "TemperatureUnit.h"
#include "Util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <cstring>

namespace {

double absoluteShown(int milli) { return Util::toDisplayTemperature(milli) * 0.001; }
// The inverse of absoluteShown. The value is rounded to whole thousandths before the conversion,
// so a box value stored slightly low in binary does not lose a thousandth.
int absoluteSent(double shown) { return Util::fromDisplayTemperature(qRound(shown * 1000)); }
// Scales without the offset of 32, because a difference between two temperatures has none: 5000
// gives 9.0 in Fahrenheit.
double spanShown(int milli) { return (TemperatureUnit::isFahrenheit() ? milli * 1.8 : double(milli)) * 0.001; }
int spanSent(double shown)
{
    // Dividing by 1.8 undoes spanShown: 9 °F is 9000 / 1.8 = 5000 milli-degrees Celsius.
    return qRound(TemperatureUnit::isFahrenheit() ? shown * 1000 / 1.8 : shown * 1000);
}

// A value the combo does not offer shows no entry and is sent back as it was read.
void showText(QComboBox* c, int value)
{
    c->setCurrentIndex(c->findText(QString::number(value), Qt::MatchExactly));
}
// Reads the entry's text as the number, so it fits combos that list the values themselves, such as
// the baud rate. Where the position is the value, sentIndex is the one to use.
int sentText(const QComboBox* c, int old) { return c->currentIndex() < 0 ? old : c->currentText().toInt(); }
// An index outside the list clears the selection, and sentIndex takes that as the sign to keep the
// old value.
void showIndex(QComboBox* c, int index) { c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1); }
int sentIndex(const QComboBox* c, int old) { return c->currentIndex() < 0 ? old : c->currentIndex(); }

// The device name: the local 8-bit bytes up to the first 0; sent as at most 31 bytes, cut between
// characters, the rest of the first 31 zero and the 32nd kept.
QString nameShown(const char (&field)[32])
{
    // The length is bounded by the field, so a name that fills all 32 bytes without a 0 is not
    // read past its end.
    return QString::fromLocal8Bit(field, int(strnlen(field, sizeof field)));
}
void nameSent(const QString& text, char (&field)[32])
{
    QString t = text;
    QByteArray bytes = t.toLocal8Bit();
    // Characters are dropped and the text encoded again, since cutting the bytes could split a
    // character. With three bytes per character, eleven characters make 33 bytes, and one chop
    // brings them to 30. A surrogate pair is dropped as a whole.
    while (bytes.size() > 31) {
        t.chop(t.size() >= 2 && t.at(t.size() - 1).isLowSurrogate() ? 2 : 1);
        bytes = t.toLocal8Bit();
    }
    // Clearing before the copy keeps the tail of a longer old name from showing after a shorter
    // new one.
    std::memset(field, 0, 31);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

} // namespace

void SettingWidget::showRegContent()
{
    const RegContent& r = regContent;
    ui->editDeviceName->setText(nameShown(r.name));
    ui->editSerialNumber->setText(QString::number(r.cameraNumber));
    ui->editLensType->setText(QString::number(r.lensType));

    // One byte per setting, from the top: enabled, data bits, stop bits, parity. 0x01080000 shows
    // as enabled, 8 data bits and the first entry of the stop bit and parity combos. patchIOPort
    // packs the same layout, so the two must change together.
    const uint32_t serial = r.serialSettings;
    ui->checkSerialPortEnabled->setChecked(((serial >> 24) & 0xF) != 0);
    showText(ui->comboSerialPortBaudrate, int(r.serialBaud));
    showText(ui->comboSerialPortDataBits, int((serial >> 16) & 0xF));
    showIndex(ui->comboSerialPortStopBits, int((serial >> 8) & 0xF));
    showIndex(ui->comboSerialPortParity, int(serial & 0xF));
    showIndex(ui->comboBoxIOActions, r.inputAction);
    // The register holds whole degrees Celsius, hence the factor 1000 for the helper. 38 °C is
    // 100.4 °F and shows as 100.
    ui->editIOAlarmTemperature->setValue(qRound(absoluteShown(r.ioAlarmTemp * 1000)));
    ui->editFFCFrames->setValue(r.ffcInterval);
    ui->editFFCTemperature->setValue(spanShown(r.ffcTempDelta));

    ui->checkManualEnlarge->setChecked(r.manualMapping != 0);
    ui->editTemperature1->setValue(absoluteShown(r.manualLowTemp));
    ui->editGrayScale1->setValue(r.manualLowGrey);
    ui->editTemperature2->setValue(absoluteShown(r.manualHighTemp));
    ui->editGrayScale2->setValue(r.manualHighGrey);
    // Whole degrees as well, but a span: 4 °C is 7.2 °F and shows as 7.
    ui->editMinimumEnlargedRange->setValue(qRound(spanShown(r.minContrastRange * 1000)));
    // The palette the live view paints with, which the palette dialog also sets; the camera's own register
    // goes with it on the next Confirm.
    const CameraConfigPtr device = DeviceRegistry::instance().find(group, name);
    showIndex(ui->comboPalette, device ? device->paletteIndex : r.palette);
    showIndex(ui->comboMagnification, r.magnification);
    showIndex(ui->comboFormat, r.videoFormat);
    showIndex(ui->comboWatermark, r.watermark);
    ui->sliderDetailEnhancement->setValue(r.detailLevel);
    // The box says the opposite of the register: it is checked when the value is 0. patchVideo
    // inverts it again.
    ui->checkDisableVideo->setChecked(r.videoWhileTransfer == 0);
    ui->checkShowColorbar->setChecked(r.videoColorBar != 0);

    ui->checkBoxUseStatic->setChecked(r.staticIp != 0);
    ui->checkBoxUseMulticast->setChecked(r.multicast != 0);
    ui->editIp->setText(Util::ipToString(r.ipAddr));
    ui->editMulticastIpAddr->setText(Util::ipToString(r.multicastAddr));
    ui->editNetmask->setText(Util::ipToString(r.netmask));
    ui->editGateway->setText(Util::ipToString(r.gateway));
    ui->editVisIpAddr->setText(Util::ipToString(r.visIpAddr));
    // The field can be edited only when the record carries an address other than 0. patchNetwork
    // reads its text back either way.
    ui->editVisIpAddr->setEnabled(r.visIpAddr != 0);
}

void SettingWidget::showRegContent2() { ui->sliderBrightness->setValue(regContent2.visibleBrightness); }

void SettingWidget::showFixPara()
{
    const FixPara& f = fixPara;
    // This record holds degrees as floating point, while the helper takes whole milli-degrees:
    // 25.0 becomes 25000 and shows as 77 °F. The offset correction below goes the same way, as a
    // span.
    ui->editTemperature->setValue(absoluteShown(qRound(f.ambientTemp * 1000)));
    ui->editHumidity->setValue(f.humidity);
    ui->editVisibility->setValue(f.visibility);
    ui->editRainfall->setValue(f.rainfall);
    ui->editSnowfall->setValue(f.snowfall);
    ui->editAtmoTransmittance->setValue(f.atmosphericTransmittance);
    ui->editPara1->setValue(f.gainCorrection);
    ui->editPara2->setValue(spanShown(qRound(f.offsetCorrection * 1000)));
    ui->editGlobalEmissivity->setValue(f.emissivity);
    ui->editWindowTransmittance->setValue(f.windowTransmittance);
    ui->editTargetDistance->setValue(f.distance);
}

void SettingWidget::showCamInfoEx()
{
    ui->editResoltion->setText(
        QStringLiteral("%1 x %2").arg(camInfoEx.info.fpaWidth).arg(camInfoEx.info.fpaHeight));
}

// Rewrites just the fields that depend on the unit, so what was typed but not confirmed in other
// controls survives a change of unit. A temperature field added to showRegContent or showFixPara
// needs its line here too.
void SettingWidget::showTemperatures()
{
    RegContent& r = regContent;
    ui->editTemperature1->setValue(absoluteShown(r.manualLowTemp));
    ui->editTemperature2->setValue(absoluteShown(r.manualHighTemp));
    ui->editMinimumEnlargedRange->setValue(qRound(spanShown(r.minContrastRange * 1000)));
    ui->editIOAlarmTemperature->setValue(qRound(absoluteShown(r.ioAlarmTemp * 1000)));
    ui->editFFCTemperature->setValue(spanShown(r.ffcTempDelta));
    ui->editTemperature->setValue(absoluteShown(qRound(fixPara.ambientTemp * 1000)));
    ui->editPara2->setValue(spanShown(qRound(fixPara.offsetCorrection * 1000)));
}

// Like the other patch methods, changes only its own tab's fields in the record passed in; the
// caller starts from a copy of the kept record, so the rest goes back as it was.
void SettingWidget::patchDevice(RegContent& r) { nameSent(ui->editDeviceName->text(), r.name); }

void SettingWidget::patchIOPort(RegContent& r)
{
    r.serialBaud = uint32_t(sentText(ui->comboSerialPortBaudrate, int(r.serialBaud)));
    const uint32_t old = r.serialSettings;
    const uint32_t enabled = ui->checkSerialPortEnabled->isChecked() ? 1 : 0;
    // When the combo shows no entry, the whole old byte is the fallback, so a value the page
    // cannot show is returned unchanged.
    const uint32_t bits = uint32_t(sentText(ui->comboSerialPortDataBits, int((old >> 16) & 0xFF))) & 0xFF;
    const uint32_t stop = uint32_t(sentIndex(ui->comboSerialPortStopBits, int((old >> 8) & 0xFF))) & 0xFF;
    const uint32_t parity = uint32_t(sentIndex(ui->comboSerialPortParity, int(old & 0xFF))) & 0xFF;
    // Each multiplication by 256 moves the fields up one byte: enabled 1, 8 data bits, stop 0 and
    // parity 0 give 0x01080000. The masks above keep a field from spilling into its neighbour.
    r.serialSettings = ((enabled * 256 + bits) * 256 + stop) * 256 + parity;
    r.inputAction = sentIndex(ui->comboBoxIOActions, r.inputAction);
    // 100 °F comes back as 37778 milli-degrees and rounds to 38, the value that was shown as 100.
    r.ioAlarmTemp = qRound(absoluteSent(ui->editIOAlarmTemperature->value()) / 1000.0);
    r.ffcInterval = ui->editFFCFrames->value();
    r.ffcTempDelta = spanSent(ui->editFFCTemperature->value());
}

void SettingWidget::patchVideo(RegContent& r)
{
    r.manualMapping = ui->checkManualEnlarge->isChecked() ? 1 : 0;
    r.manualLowTemp = absoluteSent(ui->editTemperature1->value());
    r.manualHighTemp = absoluteSent(ui->editTemperature2->value());
    r.manualLowGrey = ui->editGrayScale1->value();
    r.manualHighGrey = ui->editGrayScale2->value();
    // 7 °F is 3889 milli-degrees as a span and rounds to 4, the register value shown as 7.
    r.minContrastRange = qRound(spanSent(ui->editMinimumEnlargedRange->value()) / 1000.0);
    r.palette = sentIndex(ui->comboPalette, r.palette);
    r.magnification = sentIndex(ui->comboMagnification, r.magnification);
    r.videoFormat = sentIndex(ui->comboFormat, r.videoFormat);
    r.watermark = sentIndex(ui->comboWatermark, r.watermark);
    r.detailLevel = ui->sliderDetailEnhancement->value();
    r.videoWhileTransfer = ui->checkDisableVideo->isChecked() ? 0 : 1;
    r.videoColorBar = ui->checkShowColorbar->isChecked() ? 1 : 0;
}

void SettingWidget::patchNetwork(RegContent& r)
{
    r.staticIp = ui->checkBoxUseStatic->isChecked() ? 1 : 0;
    // on_btnNetworkConfirm_clicked has already matched this text against ipv4Pattern, so a partly
    // typed address does not get this far.
    r.ipAddr = Util::ipFromString(ui->editIp->text());
    r.netmask = Util::ipFromString(ui->editNetmask->text());
    r.gateway = Util::ipFromString(ui->editGateway->text());
    r.multicast = ui->checkBoxUseMulticast->isChecked() ? 1 : 0;
    r.multicastAddr = Util::ipFromString(ui->editMulticastIpAddr->text());
    // Set by this patch method alone; the others leave the flag as they got it.
    r.networkSettingsSent = 1;
    r.visIpAddr = Util::ipFromString(ui->editVisIpAddr->text());
}

void SettingWidget::patchVisible(RegContent2& r) { r.visibleBrightness = ui->sliderBrightness->value(); }

void SettingWidget::patchAdjustment(FixPara& f)
{
    f.ambientTemp = float(absoluteSent(ui->editTemperature->value()) * 0.001);
    f.humidity = float(ui->editHumidity->value());
    f.visibility = float(ui->editVisibility->value());
    f.rainfall = float(ui->editRainfall->value());
    f.snowfall = float(ui->editSnowfall->value());
    f.atmosphericTransmittance = float(ui->editAtmoTransmittance->value());
    f.emissivity = float(ui->editGlobalEmissivity->value());
    f.windowTransmittance = float(ui->editWindowTransmittance->value());
    f.distance = float(ui->editTargetDistance->value());
    f.gainCorrection = float(ui->editPara1->value());
    // Converted as a span, matching showFixPara; the absolute conversion would subtract 32 from a
    // correction in Fahrenheit.
    f.offsetCorrection = float(spanSent(ui->editPara2->value()) / 1000.0);
}
