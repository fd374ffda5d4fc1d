/*
 * Creates the placeholder-backed window and registers makers for both cloud-fed windows in the
 * display cells' factory. Each maker returns the new window together with the weak channel pointer
 * that window hands out.
 */
#include "towerviswidget.h"

#include "towerirwidget.h"
#include "zidevu/Logger.h"

#include <QCloseEvent>

TowerVisWidget::TowerVisWidget(std::weak_ptr<_CameraConfig>, QWidget* parent) : BaseWidget(parent)
{
    // The channel gets a raw back pointer, while this window holds the shared pointer that keeps
    // the channel alive.
    control = std::make_shared<TowerVisControl>(this);
    zidevu::logDebug("Tower vis window created.");
}

TowerVisWidget::~TowerVisWidget()
{
    zidevu::logDebug("Tower vis window deleted.");
}

void TowerVisWidget::closeEvent(QCloseEvent* event)
{
    zidevu::logDebug("Tower vis window destroying.");
    BaseWidget::closeEvent(event);
}

void TowerViews::install(DisplayContainer::ViewFactory& factory)
{
    factory.towerIr = [](std::weak_ptr<_CameraConfig> config, DisplayContainer* cell) {
        auto view = std::make_shared<TowerIrWidget>(config, cell);
        return DisplayContainer::BuiltView{view, view->channel()};
    };
    factory.towerVis = [](std::weak_ptr<_CameraConfig> config, DisplayContainer* cell) {
        auto view = std::make_shared<TowerVisWidget>(config, cell);
        return DisplayContainer::BuiltView{view, view->channel()};
    };
}
