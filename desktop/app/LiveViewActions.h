#pragma once
// What the main window asks of the live view for one device, named by (group, name). The live-view page
// answers by default; tests give the window a double that records the calls and scripts the answers.
#include <QString>

#include <functional>

class PreviewsWidget;

class LiveViewActions {
public:
    virtual ~LiveViewActions() = default;

    virtual void addDisplayContainer(const QString& group, const QString& name) = 0;
    virtual void removeDisplayContainer(const QString& group, const QString& name) = 0;
    virtual void reloadDisplayContainer(const QString& group, const QString& name) = 0;
    // Both channels; false when the infrared one cannot log in.
    virtual bool login(const QString& group, const QString& name) = 0;
    // The infrared channel alone, without holding the window: `done` runs once its link has ended (at once
    // when it is linked or known to fail) with the reason the cell shows for a failure. False, and `done`
    // never runs, when the device has no infrared channel.
    using IrLoginDone = std::function<void(bool linked, const QString& reason)>;
    virtual bool beginLoginIr(const QString& group, const QString& name, IrLoginDone done) = 0;
    virtual void logout(const QString& group, const QString& name) = 0;
    // Starts the infrared channel; false when it does not start.
    virtual bool play(const QString& group, const QString& name) = 0;
    virtual void stop(const QString& group, const QString& name) = 0;
    virtual void refresh(const QString& group, const QString& name) = 0;
    virtual void snapshot(const QString& group, const QString& name) = 0;
    virtual void startRecord(const QString& group, const QString& name) = 0;
    virtual void stopRecord(const QString& group, const QString& name) = 0;
    virtual bool isIrPlaying(const QString& group, const QString& name) const = 0;
    virtual bool isVisPlaying(const QString& group, const QString& name) const = 0;
    virtual bool isIrRecording(const QString& group, const QString& name) const = 0;
    virtual bool isVisRecording(const QString& group, const QString& name) const = 0;
};

// The live-view page itself (it outlives the window's use of it: both belong to the window).
class PreviewsLiveView final : public LiveViewActions {
public:
    explicit PreviewsLiveView(PreviewsWidget* page) : m_page(page) {}

    void addDisplayContainer(const QString& group, const QString& name) override;
    void removeDisplayContainer(const QString& group, const QString& name) override;
    void reloadDisplayContainer(const QString& group, const QString& name) override;
    bool login(const QString& group, const QString& name) override;
    bool beginLoginIr(const QString& group, const QString& name, IrLoginDone done) override;
    void logout(const QString& group, const QString& name) override;
    bool play(const QString& group, const QString& name) override;
    void stop(const QString& group, const QString& name) override;
    void refresh(const QString& group, const QString& name) override;
    void snapshot(const QString& group, const QString& name) override;
    void startRecord(const QString& group, const QString& name) override;
    void stopRecord(const QString& group, const QString& name) override;
    bool isIrPlaying(const QString& group, const QString& name) const override;
    bool isVisPlaying(const QString& group, const QString& name) const override;
    bool isIrRecording(const QString& group, const QString& name) const override;
    bool isVisRecording(const QString& group, const QString& name) const override;

private:
    PreviewsWidget* m_page;
};
