/*
 * Shows one checkable button for each entry of kPalettes and marks the current one. The
 * constructor builds the buttons, asks for the current palette through a signal and checks the
 * matching button. A click runs its slot, which calls choose() to set the marks and announce the
 * index with the Apply all state. An entry's place in the table, its place in the grid and the
 * number its slot passes are one and the same index, so they must change together.
 */
#include "PaletteDialog.h"

#include "MySignal.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {
// The button field becomes the object name by which the click slot is found. The text stays
// untranslated in the table, and tr() in buildForm() translates it when the button is made.
struct PaletteEntry { const char* button; const char* text; const char* icon; };
// Indexed as the camera SDK numbers its palettes.
const PaletteEntry kPalettes[] = {
    {"btnWhiteHot", QT_TRANSLATE_NOOP("PaletteDialog", "white hot"), ":/res/palette_white_hot.png"},
    {"btnBlackHot", QT_TRANSLATE_NOOP("PaletteDialog", "black hot"), ":/res/palette_black_hot.png"},
    {"btnIronBow", QT_TRANSLATE_NOOP("PaletteDialog", "iron bow"), ":/res/palette_iron_bow.png"},
    {"btnRainbow", QT_TRANSLATE_NOOP("PaletteDialog", "rainbow"), ":/res/palette_rain_bow.png"},
    {"btnGlowBow", QT_TRANSLATE_NOOP("PaletteDialog", "glow bow"), ":/res/palette_glow_bow.png"},
    {"btnAutumn", QT_TRANSLATE_NOOP("PaletteDialog", "autumn"), ":/res/palette_autumn.png"},
    {"btnWinter", QT_TRANSLATE_NOOP("PaletteDialog", "winter"), ":/res/palette_winter.png"},
    {"btnHotmetal", QT_TRANSLATE_NOOP("PaletteDialog", "hot metal"), ":/res/palette_hot_metal.png"},
    {"btnJet", QT_TRANSLATE_NOOP("PaletteDialog", "jet"), ":/res/palette_jet.png"},
    {"btnRedSaturation", QT_TRANSLATE_NOOP("PaletteDialog", "red saturation"), ":/res/palette_red_saturation.png"},
    {"btnHighContrast", QT_TRANSLATE_NOOP("PaletteDialog", "high contrast"), ":/res/palette_high_contrast.png"},
    {"btnRedHot", QT_TRANSLATE_NOOP("PaletteDialog", "red hot"), ":/res/palette_red_hot.png"},
};
// Index 7 lands in row 7 / 3 = 2, column 7 % 3 = 1.
constexpr int kColumns = 3;
} // namespace

PaletteDialog::PaletteDialog(QWidget* parent) : QDialog(parent)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    initButtons();
}

void PaletteDialog::buildForm()
{
    setObjectName(QStringLiteral("PaletteDialog"));
    resize(380, 359);
    setWindowTitle(tr("Palette"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    checkBoxApplyAll = new QCheckBox(tr("Apply all"), this);
    checkBoxApplyAll->setObjectName(QStringLiteral("checkBoxApplyAll"));
    verticalLayout->addWidget(checkBoxApplyAll);
    // Holds nothing but the palette buttons, in table order: initButtons() and choose() take an
    // item's position here as its palette index, so another widget in this grid would shift them.
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    verticalLayout->addLayout(gridLayout);
    int index = 0;
    for (const PaletteEntry& entry : kPalettes) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(entry.button));
        button->setText(tr(entry.text));
        button->setCheckable(true);
        QIcon icon;
        icon.addFile(QLatin1String(entry.icon), QSize(), QIcon::Normal, QIcon::Off);
        button->setIcon(icon);
        button->setIconSize(QSize(100, 48));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        gridLayout->addWidget(button, index / kColumns, index % kColumns);
        ++index;
    }
    // Has to follow the loop, since it connects only children that already exist and have their
    // names.
    QMetaObject::connectSlotsByName(this);
}

void PaletteDialog::initButtons()
{
    // Stays -1 when nobody answers, and then no button is checked. The value is read right after
    // the emit, so the receiver must answer during it.
    int index = -1;
    emit mySignal->signalQueryPalette(index);
    for (int i = 0; i < gridLayout->count(); ++i) {
        QWidget* w = gridLayout->itemAt(i)->widget();
        // Set before ensurePolished() below, so that a style sheet selecting on this property
        // already counts in the size hint.
        w->setProperty("styleKey", QStringLiteral("statusButton1"));
        if (auto* button = qobject_cast<QToolButton*>(w)) {
            button->setChecked(i == index);
            // A style sheet's minimum height would let the grid squeeze the button until its text lies over
            // the icon: it keeps the height its icon and text need under that style sheet.
            button->ensurePolished();
            button->setMinimumHeight(button->sizeHint().height());
        }
    }
}

// A click toggles the button before its slot runs, so clicking the current palette would uncheck
// it; the loop checks it again. setChecked() does not emit clicked, so the loop cannot call
// choose() a second time.
void PaletteDialog::choose(int index)
{
    for (int i = 0; i < gridLayout->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(gridLayout->itemAt(i)->widget()))
            button->setChecked(i == index);
    }
    // Apply all has no slot here and is read only at this moment: ticking it has no effect until a
    // palette is clicked, and the current one may be clicked again for that.
    emit mySignal->signalChangePalette(index, checkBoxApplyAll->isChecked());
}

// Each number is the position in kPalettes: btnRainbow is the fourth entry and passes 3. An entry
// inserted in the middle shifts the numbers after it.
void PaletteDialog::on_btnWhiteHot_clicked() { choose(0); }
void PaletteDialog::on_btnBlackHot_clicked() { choose(1); }
void PaletteDialog::on_btnIronBow_clicked() { choose(2); }
void PaletteDialog::on_btnRainbow_clicked() { choose(3); }
void PaletteDialog::on_btnGlowBow_clicked() { choose(4); }
void PaletteDialog::on_btnAutumn_clicked() { choose(5); }
void PaletteDialog::on_btnWinter_clicked() { choose(6); }
void PaletteDialog::on_btnHotmetal_clicked() { choose(7); }
void PaletteDialog::on_btnJet_clicked() { choose(8); }
void PaletteDialog::on_btnRedSaturation_clicked() { choose(9); }
void PaletteDialog::on_btnHighContrast_clicked() { choose(10); }
void PaletteDialog::on_btnRedHot_clicked() { choose(11); }
