/*
 * Fills the widget from its generated form.
 */
#include "CruiseWidget.h"

#include "ui_cruisewidget.h"

CruiseWidget::CruiseWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::CruiseWidget>())
{
    ui->setupUi(this);
}

// Defaulted here because unique_ptr needs the complete form type to delete it.
CruiseWidget::~CruiseWidget() = default;
