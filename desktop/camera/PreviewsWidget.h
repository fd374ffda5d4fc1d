/*
 * Callers address a device by group and name and get no container pointer back, since container()
 * is private. A device has to be added before the other calls can reach it; for an unknown one the
 * bool methods return false. login() covers both channels, loginIr() just the thermal one.
 */
#pragma once
// The live-view page: one display container per device, found by (group, name).
// This first form lays out a labelled cell per device; the channels arrive with the live view.
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>

class QGridLayout;
class DisplayContainer;

class PreviewsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PreviewsWidget(QWidget* parent = nullptr);
    ~PreviewsWidget() override;

    void addDisplayContainer(const QString& group, const QString& name);
    void removeDisplayContainer(const QString& group, const QString& name);
    void reloadDisplayContainer(const QString& group, const QString& name);
    bool login(const QString& group, const QString& name);
    bool loginIr(const QString& group, const QString& name);
    void logout(const QString& group, const QString& name);
    bool play(const QString& group, const QString& name);
    void stop(const QString& group, const QString& name);
    void refresh(const QString& group, const QString& name);
    void snapshot(const QString& group, const QString& name);
    void startRecord(const QString& group, const QString& name);
    void stopRecord(const QString& group, const QString& name);
    bool isIrPlaying(const QString& group, const QString& name) const;
    bool isVisPlaying(const QString& group, const QString& name) const;
    bool isIrRecording(const QString& group, const QString& name) const;
    bool isVisRecording(const QString& group, const QString& name) const;

    int containerCount() const { return m_containers.size(); }
    bool hasContainer(const QString& group, const QString& name) const;

public slots:
    void slotSaveImgTimer(bool isOpen, int milliseconds);

private:
    DisplayContainer* container(const QString& group, const QString& name) const;
    void relayout();

    QGridLayout* m_grid = nullptr;
    // Keys in the order they were added, which sets the cell positions. It is kept beside the map
    // because QMap sorts by key and would lose that order.
    QList<QPair<QString, QString>> m_order;
    // Holds the same keys as m_order. The containers are children of this widget, so Qt deletes
    // those still present when it is destroyed.
    QMap<QPair<QString, QString>, DisplayContainer*> m_containers;
};
