// SPDX-License-Identifier: GPL-3.0-or-later

#include "SiteRequestWait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include <pthread.h>

namespace brelisko {
namespace {

// Drops the user's input while a request runs, whether the window system
// delivers it or it is sent straight to a widget, but for the ways out:
// Escape asks the request to stop, and so does a window that closes (the
// close itself goes on).
class InputBlocker : public QObject {
public:
    explicit InputBlocker(std::stop_source& stop) : stop_(stop)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            stop_.request_stop();
        if (event->type() == QEvent::Close && ClosesAWindow(watched))
            stop_.request_stop();
        return event->isInputEvent() || event->type() == QEvent::Shortcut;
    }

    // A tooltip or a menu that goes away is not the user leaving.
    static bool ClosesAWindow(QObject* watched)
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && widget->isWindow() && widget->windowType() != Qt::ToolTip
            && widget->windowType() != Qt::Popup;
    }

    std::stop_source& stop_;
};

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Requests under way in the program; UI thread only.
int requestsUnderWay = 0;

class WaitingFlag {
public:
    explicit WaitingFlag(bool& waiting) : waiting_(waiting)
    {
        // The site's objects may only be used by one request at a time.
        if (waiting_)
            throw std::logic_error("a site request is already under way");
        waiting_ = true;
        ++requestsUnderWay;
    }
    ~WaitingFlag()
    {
        waiting_ = false;
        --requestsUnderWay;
    }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

private:
    bool& waiting_;
};

} // namespace

bool SiteRequestWait::AnyWaiting()
{
    return requestsUnderWay > 0;
}

void SiteRequestWait::Run(const SiteRequest& request)
{
    const WaitingFlag waiting(waiting_);
    const BusyCursor cursor;
    std::stop_source stop;
    const InputBlocker blocker(stop);
    QEventLoop loop;
    std::atomic<bool> finished = false;
    std::exception_ptr error;
    bool cancelled = false;
    {
        // Declared after everything it uses, so that it is joined before any
        // of it goes, however this block is left.
        const std::jthread worker([&] {
            pthread_setname_np(pthread_self(), "site-request");
            try {
                request(stop.get_token());
            } catch (const RequestCancelled&) {
                cancelled = true;
                error = std::current_exception();
            } catch (...) {
                error = std::current_exception();
            }
            finished.store(true, std::memory_order_release);
            // Wakes the waiting thread whichever way it waits below.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The input is taken, to be dropped: what the user does now must not
        // act later on what the request leaves behind.
        loop.exec();
        // An application told to end stops every loop at once and starts no
        // new one; the worker still has to finish first.
        while (!finished.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (cancelled && OnCancelled)
        OnCancelled();
    if (error)
        std::rethrow_exception(error);
}

} // namespace brelisko
