#pragma once
// The main window's cruise page: an empty page from its form, with nothing of its own.
#include <QWidget>

#include <memory>

namespace Ui {
class CruiseWidget;
}

class CruiseWidget : public QWidget {
    Q_OBJECT
public:
    explicit CruiseWidget(QWidget* parent = nullptr);
    ~CruiseWidget() override;

private:
    std::unique_ptr<Ui::CruiseWidget> ui;
};
