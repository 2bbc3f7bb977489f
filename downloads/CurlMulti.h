// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Runs libcurl transfers on the Qt event loop of the thread that owns this
// object: libcurl's multi interface is driven by socket notifiers and one
// timer (curl_multi_socket_action), so every callback of a transfer and its
// completion arrive on that thread, one event at a time. No threads.
//
// It may also hold the body bytes of all its transfers together to a speed:
// a token bucket that a transfer's write callback asks before it takes a
// block (Admit). A block that finds the bucket in debt pauses its transfer;
// the paused transfers resume one by one, first paused first resumed, as the
// debt is repaid, so every transfer gets its turn. Owned by whoever runs the
// transfers (the task list, or a downloader of its own); UI thread.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace brelisko {

class CurlMulti : public QObject {
public:
    explicit CurlMulti(QObject* parent = nullptr);
    ~CurlMulti() override;

    // Starts a prepared easy handle; onDone gets its result once it ends.
    // onDone may destroy this object.
    void Add(CURL* easy, std::function<void(CURLcode)> onDone);
    // Stops a transfer; its onDone is not called. Never from inside one of
    // libcurl's callbacks.
    void Remove(CURL* easy);
    // With no transfer running: closes the connections kept for reuse and
    // releases libcurl's state; the next Add starts afresh. Never from
    // inside one of libcurl's callbacks.
    void ReleaseIdle();

    // The most body bytes a second all transfers receive together; 0, the
    // default, for no limit. Applies at once, to running transfers too.
    void SetMaxReceiveSpeed(std::int64_t bytesPerSecond);
    // For a transfer's write callback, before it takes a block of `bytes`:
    // true when it may. False when the callback must return
    // CURL_WRITEFUNC_PAUSE; the transfer is then resumed in its turn, and
    // libcurl delivers the same block again, often from inside the resume,
    // where it is admitted.
    bool Admit(CURL* easy, std::size_t bytes);

private:
    struct Watch;
    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);
    void Act(curl_socket_t socket, int flags);
    void FinishDone();
    CURLM* Multi();
    void Refill();
    void ScheduleResume();
    void ResumePaused();
    void Forget(CURL* easy);

    CURLM* multi_ = nullptr; // made by the first Add
    QTimer timer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::map<CURL*, std::function<void(CURLcode)>> transfers_;

    // The bucket: bytes that may be received now. It goes into debt by the
    // block it admits last, so that no block has to be split, and saves up
    // no more than a short burst, so that an idle spell is not made up for.
    std::int64_t maxSpeed_ = 0;
    double tokens_ = 0;
    QElapsedTimer refilled_;
    // Transfers paused for want of tokens, in the order they paused.
    std::deque<CURL*> paused_;
    // The transfer being resumed, whose held block is admitted.
    CURL* resuming_ = nullptr;
    QTimer resume_;
    // Expires with this object, for the loops that call out of it.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace brelisko
