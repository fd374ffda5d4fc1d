/*
 * Fills a form from the values given to the constructor and, on OK, checks the typed texts and
 * writes them back into the dialog's own copies. The form widgets hold the working state: the
 * name, rate and alarm members change only once every check has passed, so a refused or cancelled
 * dialog still returns what it was given. One set of patterns serves both the typing validators
 * and the checks on OK. Temperatures cross between display unit and stored milli-degrees only in
 * the two small conversion helpers. The "not show" box is the exception, as it writes to the
 * application settings at once.
 */
#include "AddEditRoi.h"

#include "ui_AddEditRoi.h"

#include "AppSettings.h"
#include "Util.h"

#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMessageMs = 1500;

// Names that are all digits would pass for a face's track id, and "T" is the target region.
const QRegularExpression& namePattern()
{
    // Unicode properties let \w take letters of any script. "12" is refused as all digits, "A1"
    // passes, and a single character is too short.
    static const QRegularExpression re(QStringLiteral("^(?!\\d+$)(?!T$)\\w{2,32}$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}
// The form writes bounds with one decimal, so one decimal is accepted back.
const QRegularExpression& rangePattern()
{
    // "-5" and "36.5" pass; "36.", "36.55" and "+5" do not.
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,6}(\\.[0-9])?$"));
    return re;
}
const QRegularExpression& emissivityPattern()
{
    // Exactly two decimals from 0.01 to 1.00, the format showRoi() writes; "0.00", "0.5" and "1"
    // are refused.
    static const QRegularExpression re(QStringLiteral("^(0\\.(0[1-9]|[1-9][0-9])|1\\.00)$"));
    return re;
}

bool matches(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

QString shown(int milli) { return QString::number(Util::toDisplayTemperature(milli) * 0.001, 'f', 1); }

// Shown degrees to stored milli-degrees, to the nearest milli-degree.
int stored(double shownDegrees) { return Util::fromDisplayTemperature(static_cast<int>(std::lround(shownDegrees * 1000.0))); }
} // namespace

// setupUi() must come first: it creates the widgets the later steps use and connects the on_...
// slots by name, so those slots already fire while showRoi() fills the form.
AddEditRoi::AddEditRoi(const std::vector<std::string>& takenNames, const std::string& name,
                       const RoiAlarmSettings& settings, const QRect& bounds, int sampleRate, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddEditRoi), m_takenNames(takenNames), m_name(name), m_settings(settings),
      m_bounds(bounds), m_sampleRate(sampleRate)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    initValidators();
    showRoi();
}

// Only the struct of pointers is freed here; the widgets are children of the dialog and go with
// it.
AddEditRoi::~AddEditRoi() { delete ui; }

void AddEditRoi::setAlarmFieldsShown(bool shown)
{
    m_alarmFields = shown;
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->labelAlarmRange, ui->editAlarmRange1Low, ui->label, ui->editAlarmRange1High, ui->labelAlarmRange2,
             ui->editAlarmRange2Low, ui->label_2, ui->editAlarmRange2High, ui->labelAlarmMode, ui->comboAlarmMode,
             ui->labelEm, ui->editEm})
        w->setVisible(shown);
}

bool AddEditRoi::isAcceptableName(const QString& text) { return matches(namePattern(), text); }
bool AddEditRoi::isAcceptableRange(const QString& text) { return matches(rangePattern(), text); }
bool AddEditRoi::isAcceptableEmissivity(const QString& text) { return matches(emissivityPattern(), text); }

void AddEditRoi::initValidators()
{
    // A validator blocks only keystrokes that cannot lead to a match. Unfinished text such as a
    // one-letter name stays in the field, so OK tests the patterns again.
    ui->editName->setValidator(new QRegularExpressionValidator(namePattern(), this));
    for (QLineEdit* e : {ui->editAlarmRange1Low, ui->editAlarmRange1High, ui->editAlarmRange2Low,
                         ui->editAlarmRange2High})
        e->setValidator(new QRegularExpressionValidator(rangePattern(), this));
    ui->editEm->setValidator(new QRegularExpressionValidator(emissivityPattern(), this));
}

void AddEditRoi::showRoi()
{
    ui->editName->setText(QString::fromStdString(m_name));
    ui->checkNotShow->setChecked(!AppSettings::instance().isShowRoiDialog);
    // QRect's right and bottom are inclusive: a 100 by 50 rectangle at 10,20 reads "10,20 -
    // 109,69".
    ui->editXY->setText(QStringLiteral("%1,%2 - %3,%4")
                            .arg(m_bounds.left())
                            .arg(m_bounds.top())
                            .arg(m_bounds.right())
                            .arg(m_bounds.bottom()));
    // The bounds stay readable from their first digit on.
    ui->editXY->setMinimumWidth(ui->editXY->fontMetrics().horizontalAdvance(ui->editXY->text()) + 16);
    ui->editXY->setCursorPosition(0);
    ui->editAlarmRange1Low->setText(shown(m_settings.low[0]));
    // Setting this field runs its textChanged slot, which overwrites range 2. The stored range 2
    // must therefore be filled in afterwards.
    ui->editAlarmRange1High->setText(shown(m_settings.high[0]));
    ui->editAlarmRange2Low->setText(shown(m_settings.low[1]));
    ui->editAlarmRange2High->setText(shown(m_settings.high[1]));
    ui->editEm->setText(QString::number(static_cast<double>(m_settings.emissivity), 'f', 2));
    // An alarm type other than 0 or 1 selects no item, and OK then leaves it as it was.
    ui->comboAlarmMode->setCurrentIndex(m_settings.alarmType == 0 || m_settings.alarmType == 1 ? m_settings.alarmType
                                                                                               : -1);
    // A rate the list does not offer shows no item and is kept.
    ui->comboSampleRate->setCurrentIndex(ui->comboSampleRate->findText(QStringLiteral("%1%").arg(m_sampleRate)));
}

void AddEditRoi::refuse(const QString& text, QLineEdit* field, bool explained)
{
    Util::messageBox(explained ? Util::kUntilClosed : kMessageMs, tr("Roi"), text, QMessageBox::Warning,
                     QMessageBox::Ok, this);
    field->setFocus();
}

void AddEditRoi::on_buttonOk_clicked()
{
    const QString name = ui->editName->text();
    if (name.isEmpty()) return refuse(tr("Name can't be empty."), ui->editName);
    if (!isAcceptableName(name)) return refuse(tr("Name is invalid."), ui->editName);
    if (std::find(m_takenNames.begin(), m_takenNames.end(), name.toStdString()) != m_takenNames.end())
        return refuse(tr("Name has already been existed."), ui->editName);

    if (!m_alarmFields) {
        m_name = name.toStdString();
        takeSampleRate();
        accept();
        return;
    }
    QLineEdit* ranges[4] = {ui->editAlarmRange1Low, ui->editAlarmRange1High, ui->editAlarmRange2Low,
                            ui->editAlarmRange2High};
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = ranges[i]->text().toDouble(&ok);
        if (!ok || !isAcceptableRange(ranges[i]->text())) return refuse(tr("Value is invalid."), ranges[i]);
    }
    // A range that holds no reading can never alarm: each low bound lies below its high bound.
    const QLabel* rangeLabels[2] = {ui->labelAlarmRange, ui->labelAlarmRange2};
    // Pass 0 compares values 0 and 1, pass 1 values 2 and 3. Equal bounds are refused too.
    for (int i = 0; i < 2; ++i)
        if (!(values[2 * i] < values[2 * i + 1]))
            return refuse(tr("%1: the low bound %2 must be below the high bound %3.")
                              .arg(rangeLabels[i]->text(), ranges[2 * i]->text(), ranges[2 * i + 1]->text()),
                          ranges[2 * i], true);
    bool emOk = false;
    const double em = ui->editEm->text().toDouble(&emOk);
    if (!emOk || !isAcceptableEmissivity(ui->editEm->text())) return refuse(tr("Value is invalid."), ui->editEm);

    m_name = name.toStdString();
    m_settings.low[0] = stored(values[0]);
    m_settings.high[0] = stored(values[1]);
    m_settings.low[1] = stored(values[2]);
    m_settings.high[1] = stored(values[3]);
    // Both ranges were just written, so the count becomes 2 whatever it was before.
    m_settings.rangeCount = 2;
    m_settings.emissivity = static_cast<float>(em);
    if (ui->comboAlarmMode->currentIndex() >= 0) m_settings.alarmType = ui->comboAlarmMode->currentIndex();
    takeSampleRate();
    accept();
}

void AddEditRoi::takeSampleRate()
{
    if (ui->comboSampleRate->currentIndex() < 0) return;
    QString rate = ui->comboSampleRate->currentText();
    // The items read like "50%"; with the sign left on, toInt() would fail and give 0.
    rate.chop(1);
    m_sampleRate = rate.toInt();
}

void AddEditRoi::on_buttonCancel_clicked() { reject(); }

void AddEditRoi::on_checkNotShow_stateChanged(int state)
{
    // Takes effect on the click, so Cancel does not undo it.
    AppSettings::instance().isShowRoiDialog = state == Qt::Unchecked;
}

void AddEditRoi::on_editAlarmRange1High_textChanged(const QString& text)
{
    // Range 2 starts where range 1 ends.
    ui->editAlarmRange2Low->setText(text);
    bool okLow = false, okHigh = false;
    const double low = text.toDouble(&okLow);
    const double high = ui->editAlarmRange2High->text().toDouble(&okHigh);
    // Keeps range 2 from being empty or inverted: with 38.5 typed and an upper bound of 38.0, that
    // bound becomes 39.5. It is only ever raised or filled in, and text that is not a number
    // leaves it alone.
    if (okLow && (!okHigh || low >= high)) ui->editAlarmRange2High->setText(QString::number(low + 1, 'g', 6));
}
