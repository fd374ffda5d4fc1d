#pragma once

#include <QDialog>

class QCheckBox;
class QGridLayout;
class QToolButton;

// Chooses the pseudo-colour palette of the thermal pictures. It never touches a channel: it asks the current
// palette through MySignal::signalQueryPalette and announces a choice through MySignal::signalChangePalette.
class PaletteDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PaletteDialog(QWidget* parent = nullptr);

private slots:
    void on_btnWhiteHot_clicked();
    void on_btnBlackHot_clicked();
    void on_btnIronBow_clicked();
    void on_btnRainbow_clicked();
    void on_btnGlowBow_clicked();
    void on_btnAutumn_clicked();
    void on_btnWinter_clicked();
    void on_btnHotmetal_clicked();
    void on_btnJet_clicked();
    void on_btnRedSaturation_clicked();
    void on_btnHighContrast_clicked();
    void on_btnRedHot_clicked();

private:
    void buildForm();
    void initButtons();
    void choose(int index);

    QCheckBox* checkBoxApplyAll = nullptr;
    QGridLayout* gridLayout = nullptr;
};
