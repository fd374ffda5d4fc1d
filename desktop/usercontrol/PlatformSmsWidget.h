#pragma once
// The SMS section of the settings page: the enable box and the table of recipients (name, phone).
// Keeps nothing of its own: filled from the settings when shown, written back on confirmation.
// Stored form: "name:phone" entries joined by ";". Rows that are entirely empty are left out; a row
// whose name or phone cannot be stored in that form (a ":" or ";", or a phone that is not digits with
// an optional leading "+", at most 20) is kept out of the text and reported by `rejectedRows`.
#include <QList>
#include <QWidget>

namespace Ui { class PlatformSmsWidget; }

class PlatformSmsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlatformSmsWidget(QWidget* parent = nullptr);
    ~PlatformSmsWidget() override;

    // Row numbers (from 0) that the last confirmation could not store.
    QList<int> rejectedRows() const { return m_rejected; }

signals:
    void signalSaveParameters();

public slots:
    void slotSaveParameters();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_btnAdd_clicked();
    void on_btnDelete_clicked();
    void on_checkBoxEnabled_clicked();

private:
    void setEditable(bool on);
    QString cellText(int row, int column) const;

    Ui::PlatformSmsWidget* ui;
    QList<int> m_rejected;
};
