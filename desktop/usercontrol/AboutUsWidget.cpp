/*
 * Fills the form's fields once, in the constructor; nothing here changes the texts afterwards. The
 * database version comes from the manager passed in or, without one, from the shared instance, and
 * the build time is worked out from the compiler's own date and time texts. After that the button
 * slot only changes which widgets are visible, and Escape closes the window.
 */
#include "AboutUsWidget.h"
#include "ui_aboutuswidget.h"

#include "database_manager.h"

#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTime>

namespace {
constexpr int kMaxDevices = 512;
}

AboutUsWidget::AboutUsWidget(QWidget* parent, std::shared_ptr<DatabaseManager> database)
    : QWidget(parent), ui(new Ui::AboutUsWidget)
{
    // setupUi also connects on_btnMore_clicked by its name, so renaming only the button or only
    // the slot drops the link without a compile error.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // The edition name is shown in the reader's language; the version number stays.
    ui->editSWVersion->setText(tr("4.1.5 (人体检测版) "));
    const std::shared_ptr<DatabaseManager> db = database ? database : DatabaseManager::instance();
    ui->editDBVersion->setText(db->databaseVersion());
    ui->editMaxDevice->setText(QString::number(kMaxDevices));
    ui->btnMore->hide();
    // The build time has whole seconds only, so a constant ".000" is added: zero padded to three
    // digits.
    ui->editCompileTime->setText(compileTimeText() + QStringLiteral(".%1").arg(0, 3, 10, QLatin1Char('0')));
    ui->editCopylight->setText(tr("Pyrosight Technology Co., Ltd."));
    // Each value is read whole, whatever width the window is first given.
    for (QLineEdit* value : {ui->editSWVersion, ui->editDBVersion, ui->editMaxDevice, ui->editCompileTime,
                             ui->editCopylight}) {
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(value->text()) + 12);
        value->setCursorPosition(0);
    }
    ui->labelHomePage2->setOpenExternalLinks(true);
    ui->labelHomePage2->setText(
        QStringLiteral("<a style='color: green;' href=\"%1\">%1</a>").arg(homePageAddress()));
}

AboutUsWidget::~AboutUsWidget() { delete ui; }

QString AboutUsWidget::homePageAddress() { return QStringLiteral("https://www.pyrosight.local"); }

QString AboutUsWidget::compileTimeText() { return compileTimeText(__DATE__, __TIME__); }

QString AboutUsWidget::compileTimeText(const char* date, const char* time)
{
    QString dateText = QString::fromLatin1(date);
    // A one-digit day comes padded with a blank: "Jan  5" becomes "Jan 05", which the "dd" of the
    // format needs.
    dateText.replace(QStringLiteral("  "), QStringLiteral(" 0"));
    // The compiler's month names are English, so the user's locale must not be used to read them.
    const QDate d = QLocale(QLocale::English).toDate(dateText, QStringLiteral("MMM dd yyyy"));
    const QTime t = QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss"));
    if (!d.isValid() || !t.isValid())
        return QString();
    return QStringLiteral("%1 %2").arg(d.toString(QStringLiteral("yyyy-MM-dd")), t.toString(Qt::TextDate));
}

void AboutUsWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void AboutUsWidget::on_btnMore_clicked()
{
    ui->btnMore->hide();
    ui->labelCopyright->show();
    ui->editCopylight->show();
    ui->labelHomePage->show();
    ui->labelHomePage2->show();
    setFocus();
}
