// SPDX-License-Identifier: GPL-3.0-or-later

#include "CurlMulti.h"

#include <QSocketNotifier>

#include <stdexcept>

namespace brelisko {

// The notifiers of one socket. Deleted later, never inside their own signal.
struct CurlMulti::Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;

    ~Watch()
    {
        for (QSocketNotifier* notifier : {read, write}) {
            if (notifier != nullptr) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
    }
};

CurlMulti::CurlMulti(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    for (const auto& [easy, onDone] : transfers_)
        curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    ReleaseIdle();
}

CURLM* CurlMulti::Multi()
{
    if (multi_ != nullptr)
        return multi_;
    multi_ = curl_multi_init();
    if (multi_ == nullptr)
        throw std::runtime_error("libcurl could not start");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    return multi_;
}

void CurlMulti::Add(CURL* easy, std::function<void(CURLcode)> onDone)
{
    CURLM* multi = Multi();
    transfers_[easy] = std::move(onDone);
    curl_multi_add_handle(multi, easy);
}

void CurlMulti::Remove(CURL* easy)
{
    if (transfers_.erase(easy) != 0)
        curl_multi_remove_handle(multi_, easy);
}

void CurlMulti::ReleaseIdle()
{
    if (multi_ == nullptr || !transfers_.empty())
        return;
    // The cleanup closes the kept connections and reports their sockets
    // gone; their notifiers go with the watches.
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    watches_.clear();
    timer_.stop();
}

int CurlMulti::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    auto* multi = static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        multi->watches_.erase(socket);
        return 0;
    }
    std::unique_ptr<Watch>& watch = multi->watches_[socket];
    if (!watch) {
        watch = std::make_unique<Watch>();
        watch->read = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read, multi);
        watch->write = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Write, multi);
        connect(watch->read, &QSocketNotifier::activated, multi,
            [multi, socket] { multi->Act(socket, CURL_CSELECT_IN); });
        connect(watch->write, &QSocketNotifier::activated, multi,
            [multi, socket] { multi->Act(socket, CURL_CSELECT_OUT); });
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int CurlMulti::OnTimer(CURLM*, long timeoutMs, void* self)
{
    auto* multi = static_cast<CurlMulti*>(self);
    if (timeoutMs < 0)
        multi->timer_.stop();
    else
        multi->timer_.start(static_cast<int>(timeoutMs));
    return 0;
}

void CurlMulti::Act(curl_socket_t socket, int flags)
{
    if (multi_ == nullptr)
        return;
    int running = 0;
    curl_multi_socket_action(multi_, socket, flags, &running);
    FinishDone();
}

void CurlMulti::FinishDone()
{
    const std::weak_ptr<int> alive = alive_;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_, easy);
        const auto found = transfers_.find(easy);
        if (found == transfers_.end())
            continue;
        const std::function<void(CURLcode)> onDone = std::move(found->second);
        transfers_.erase(found);
        onDone(result);
        if (alive.expired())
            return; // its owner went with the transfer that ended
    }
}

} // namespace brelisko
