#include "SiteRequestWait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace brelisko {
namespace {

// Drops the user's input that reaches an object while a request runs. The
// nested loop already holds back what comes from the window system; this
// covers input sent straight to a widget, which no loop flag can hold.
class InputBlocker : public QObject {
public:
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->isInputEvent() || event->type() == QEvent::Shortcut;
    }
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

void SiteRequestWait::Run(const std::function<void()>& request)
{
    const WaitingFlag waiting(waiting_);
    const BusyCursor cursor;
    const InputBlocker blocker;
    QEventLoop loop;
    std::atomic<bool> finished = false;
    std::exception_ptr error;
    {
        // Declared after everything it uses, so that it is joined before any
        // of it goes, however this block is left.
        const std::jthread worker([&] {
            pthread_setname_np(pthread_self(), "site-request");
            try {
                request();
            } catch (...) {
                error = std::current_exception();
            }
            finished.store(true, std::memory_order_release);
            // Wakes the waiting thread whichever way it waits below.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // An application told to end stops every loop at once and starts no
        // new one; the worker still has to finish first.
        while (!finished.load(std::memory_order_acquire))
            QCoreApplication::processEvents(
                QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace brelisko
