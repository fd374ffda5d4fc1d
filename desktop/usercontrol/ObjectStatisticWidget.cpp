#include "ObjectStatisticWidget.h"

#include "AppSettings.h"
#include "zidevu/Logger.h"
#include "MySignal.h"
#include "ObjectCounterWidget.h"
#include "PhotoGallery.h"
#include "PhotoTemp.h"
#include "Util.h"
#include "database_manager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kViewerNoticeMs = 10000;

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setStyleSheet(QStringLiteral("QPushButton:hover {\nbackground-color: rgb(128, 128,128);\n}"));
    return b;
}

} // namespace

ObjectStatisticWidget::ObjectStatisticWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ObjectStatisticWidget"));
    setWindowTitle(tr("Human statistic"));
    resize(210, 660);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumWidth(210);
    setMaximumWidth(210);
    setStyleSheet(QStringLiteral("background-color: rgb(100, 100, 100);"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* title = new QHBoxLayout;
    title->setObjectName(QStringLiteral("horizontalLayout"));
    auto* label = new QLabel(tr("Alarm info"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setMinimumHeight(24);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromUtf8(
        "font: 75 16pt \"隶书\";\nbackground-color: rgb(200, 200, 200);\ncolor: rgb(255, 0, 0);"));
    title->addWidget(label);
    grid->addLayout(title, 0, 1);

    photoWidget = new PhotoGallery(this);
    photoWidget->setObjectName(QStringLiteral("photoWidget"));
    photoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(photoWidget, 2, 0, 1, 4);

    auto* buttons = new QVBoxLayout;
    buttons->setObjectName(QStringLiteral("verticalLayout"));
    buttons->setSpacing(2);
    auto* row1 = new QHBoxLayout;
    row1->setObjectName(QStringLiteral("horizontalLayout_8"));
    row1->addWidget(button(this, "btnDataList", tr("Show data")));
    row1->addWidget(button(this, "btnChart", tr("Show chart")));
    auto* row2 = new QHBoxLayout;
    row2->setObjectName(QStringLiteral("horizontalLayout_10"));
    row2->addWidget(button(this, "btnImageFolder", tr("Image folder")));
    row2->addWidget(button(this, "btnReset", tr("Reset")));
    buttons->addLayout(row1);
    buttons->addLayout(row2);
    grid->addLayout(buttons, 3, 0, 1, 4);
    QMetaObject::connectSlotsByName(this);

    photoWidget->setLayoutOptions(GalleryLayout{1, 15, 5, 5, 5, 0, QSize(5, 5)});

    confirmReset = [] {
        return Util::messageBox(5000, tr("Clear statistic data"),
                                tr("Are you sure to clear statistic data? After do that, data can't be recovered."),
                                QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    openFolder = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    openHistory = [this](int mode, int deviceId, int language) {
        openHistoryViewer(mode, deviceId, language, this);
    };

    connect(mySignal, &MySignal::signalCurrentDisplayContainerChanged, this,
            &ObjectStatisticWidget::slotCurrentDisplayContainerChanged);
    connect(mySignal, &MySignal::signalNotifyCurrentSelDbId, this, &ObjectStatisticWidget::slotNotifyCurrentSelDbId);
    connect(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery, this,
            &ObjectStatisticWidget::slotAddOrUpdatePhotoToAlarmGallery);
    connect(mySignal, &MySignal::signalResetDetectContents, this, &ObjectStatisticWidget::slotResetDetectContents);
}

DatabaseManager& ObjectStatisticWidget::db()
{
    if (!m_db)
        m_db = DatabaseManager::instance();
    return *m_db;
}

void ObjectStatisticWidget::slotCurrentDisplayContainerChanged() {}

void ObjectStatisticWidget::slotNotifyCurrentSelDbId(int deviceId, int presetId)
{
    m_deviceId = deviceId;
    m_presetId = presetId;
}

void ObjectStatisticWidget::slotAddOrUpdatePhotoToAlarmGallery(QString sn, qlonglong id, QImage image, int temp,
                                                               int isAlarm, QString date, QString time)
{
    const PhotoInfo info{sn, id, temp, isAlarm, date, time};
    PhotoTemp* tile = photoWidget->findPhoto(sn, id);
    if (tile)
        tile->setPhoto(image, info);
    else
        photoWidget->addPhoto(new PhotoTemp(image, info, true));
    // What the person at the desk was shown, for the record.
    zidevu::logInfo("Alarm list %s: %s track %lld, %d mC.", tile ? "updated" : "entry", sn.toUtf8().constData(),
                    id, temp);
}

void ObjectStatisticWidget::slotResetDetectContents(int, int) { photoWidget->clear(); }

void ObjectStatisticWidget::on_btnDataList_clicked()
{
    openHistory(1, m_deviceId, AppSettings::instance().appLanguage);
}

void ObjectStatisticWidget::on_btnChart_clicked()
{
    openHistory(2, m_deviceId, AppSettings::instance().appLanguage);
}

bool ObjectStatisticWidget::openHistoryViewer(int mode, int deviceId, int language, QWidget* parent)
{
    const QString viewer = Util::historyViewerPath();
    const QFileInfo program(viewer);
    if (!program.isFile() || !program.isExecutable()) {
        zidevu::logWarn("The history viewer is not installed: %s not found.",
                        QDir::toNativeSeparators(viewer).toUtf8().constData());
        Util::messageBox(kViewerNoticeMs, tr("History data"),
                         tr("The history viewer is not installed: %1 was not found.\n"
                            "It is a separate program that reads the records database; it is not part of "
                            "this system.").arg(QDir::toNativeSeparators(viewer)),
                         QMessageBox::Information, QMessageBox::Ok, parent);
        return false;
    }
    Util::openHistoryData(mode, deviceId, language);
    return true;
}

QString ObjectStatisticWidget::imageFolder()
{
    QDir dir(Util::absolutePath(QStringLiteral("Storage/Data")));
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot;
    const QStringList devices = dir.entryList(folders, QDir::Name | QDir::IgnoreCase);
    if (devices.isEmpty())
        return QString();
    QString candidate = devices.first();
    DbDevice device;
    if (m_deviceId >= 0 && db().findDeviceById(m_deviceId, device)) {
        // Device folders are "<name>(<serial>)": the serial with its parentheses, so "12" never finds "(123)".
        const QString mark = QLatin1Char('(') + device.serial_number + QLatin1Char(')');
        for (const QString& d : devices)
            if (d.contains(mark, Qt::CaseSensitive)) {
                candidate = d;
                break;
            }
    }
    dir.cd(candidate);
    const QStringList months = dir.entryList(folders, QDir::Name);
    if (!months.isEmpty())
        dir.cd(months.last());
    return dir.absolutePath();
}

void ObjectStatisticWidget::on_btnImageFolder_clicked()
{
    const QString folder = imageFolder();
    if (!folder.isEmpty())
        openFolder(folder);
}

void ObjectStatisticWidget::on_btnReset_clicked()
{
    if (!confirmReset())
        return;
    const TodayRange day = TodayRange::now();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db().deleteRecords(m_deviceId, m_presetId, day.from, day.to);
    QApplication::restoreOverrideCursor();
    emit mySignal->signalResetDetectContents(m_deviceId, m_presetId);
    zidevu::logInfo("User reset human statistic.");
}

void ObjectStatisticWidget::paintEvent(QPaintEvent*)
{
    PhotoTemp::fillWidget(this, QColor(100, 100, 100));
}
