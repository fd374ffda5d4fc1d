/*
 * Passes the main window's live-view requests on to the PreviewsWidget page, with group and name
 * unchanged and the page's answer returned as it is. No state is kept besides the page pointer,
 * which is used without a test and so must point to a live page at every call. A new request needs
 * a line here, in the interface and in every test double.
 */
#include "LiveViewActions.h"

#include "liveview/PreviewsWidget.h"

void PreviewsLiveView::addDisplayContainer(const QString& g, const QString& n) { m_page->addDisplayContainer(g, n); }
void PreviewsLiveView::removeDisplayContainer(const QString& g, const QString& n)
{
    m_page->removeDisplayContainer(g, n);
}
void PreviewsLiveView::reloadDisplayContainer(const QString& g, const QString& n)
{
    m_page->reloadDisplayContainer(g, n);
}
bool PreviewsLiveView::login(const QString& g, const QString& n) { return m_page->login(g, n); }
bool PreviewsLiveView::beginLoginIr(const QString& g, const QString& n, IrLoginDone done)
{
    // The callback is moved on, not copied, so it must not be used here after this call. Running
    // it is left to the page.
    return m_page->beginLoginIr(g, n, std::move(done));
}
void PreviewsLiveView::logout(const QString& g, const QString& n) { m_page->logout(g, n); }
bool PreviewsLiveView::play(const QString& g, const QString& n) { return m_page->play(g, n); }
void PreviewsLiveView::stop(const QString& g, const QString& n) { m_page->stop(g, n); }
void PreviewsLiveView::refresh(const QString& g, const QString& n) { m_page->refresh(g, n); }
void PreviewsLiveView::snapshot(const QString& g, const QString& n) { m_page->snapshot(g, n); }
void PreviewsLiveView::startRecord(const QString& g, const QString& n) { m_page->startRecord(g, n); }
void PreviewsLiveView::stopRecord(const QString& g, const QString& n) { m_page->stopRecord(g, n); }
bool PreviewsLiveView::isIrPlaying(const QString& g, const QString& n) const { return m_page->isIrPlaying(g, n); }
bool PreviewsLiveView::isVisPlaying(const QString& g, const QString& n) const { return m_page->isVisPlaying(g, n); }
bool PreviewsLiveView::isIrRecording(const QString& g, const QString& n) const
{
    return m_page->isIrRecording(g, n);
}
bool PreviewsLiveView::isVisRecording(const QString& g, const QString& n) const
{
    return m_page->isVisRecording(g, n);
}
