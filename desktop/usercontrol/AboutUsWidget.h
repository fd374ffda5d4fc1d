#pragma once
// The about window: program and database versions, the device limit, the build time, the maker and its home
// page. Built anew on every opening of the main window's about button; Escape or the close button hides it.
#include <QString>
#include <QWidget>
#include <memory>

class DatabaseManager;
namespace Ui {
class AboutUsWidget;
}

class AboutUsWidget : public QWidget {
    Q_OBJECT
public:
    // `database` gives the version text; the process-wide manager when empty.
    explicit AboutUsWidget(QWidget* parent = nullptr, std::shared_ptr<DatabaseManager> database = {});
    ~AboutUsWidget() override;

    // "yyyy-MM-dd hh:mm:ss" of the compiler's date ("MMM dd yyyy", day blank-padded) and time texts;
    // empty when either cannot be read. Without arguments: this program's build.
    static QString compileTimeText(const char* date, const char* time);
    static QString compileTimeText();
    static QString homePageAddress();

public slots:
    void on_btnMore_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::AboutUsWidget* ui;
};
