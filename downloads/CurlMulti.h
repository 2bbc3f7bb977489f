// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Runs libcurl transfers on the Qt event loop of the thread that owns this
// object: libcurl's multi interface is driven by socket notifiers and one
// timer (curl_multi_socket_action), so every callback of a transfer and its
// completion arrive on that thread, one event at a time. No threads.

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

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

private:
    struct Watch;
    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);
    void Act(curl_socket_t socket, int flags);
    void FinishDone();
    CURLM* Multi();

    CURLM* multi_ = nullptr; // made by the first Add
    QTimer timer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::map<CURL*, std::function<void(CURLcode)>> transfers_;
    // Expires with this object, for the loops that call out of it.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace brelisko
