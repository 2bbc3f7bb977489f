// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Carries out each site request on a worker thread of its own while the UI
// thread waits in a nested event loop, so that the window keeps painting,
// the timers keep ticking and the downloads' sockets keep being served.
// The user's input meanwhile is dropped, never acted on afterwards, so
// nothing the user does can start a second request or act on the state the
// request is filling, but for two ways out: Escape cancels the request, and
// closing a window (its close button) cancels it and goes on closing. A
// cancelled request ends within about a second with RequestCancelled. The
// caller sees the request's result, or its exception, exactly where a
// blocking call would have returned it. A busy cursor shows while it waits.
//
// Owned by start-up for the whole run and handed to the site connection as
// its request runner; Run is called on the UI thread, and the worker never
// touches a QObject or a widget.

#include "SiteClient.h"

#include <functional>

namespace brelisko {

class SiteRequestWait {
public:
    SiteRequestWait() = default;
    SiteRequestWait(const SiteRequestWait&) = delete;
    SiteRequestWait& operator=(const SiteRequestWait&) = delete;

    // Returns once `request` has ended on the worker, and rethrows here what
    // it threw there. Also when the application is told to end meanwhile:
    // the worker is still using the request's objects, so Run waits it out
    // (the site's limits, or a cancel, bound that wait).
    void Run(const SiteRequest& request);

    // Called on the UI thread when a request the user cancelled has ended,
    // before its RequestCancelled leaves Run.
    std::function<void()> OnCancelled;

    bool Waiting() const { return waiting_; }
    // Whether any site request is under way in the program: what does not
    // come through the window's input (a media key, say) waits for it too.
    static bool AnyWaiting();

private:
    bool waiting_ = false;
};

} // namespace brelisko
