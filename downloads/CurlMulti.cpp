// SPDX-License-Identifier: GPL-3.0-or-later

#include "CurlMulti.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brelisko {
namespace {

// The smallest burst the bucket saves up: one block of libcurl's usual size
// (CURL_MAX_WRITE_SIZE), so that a low limit still lets a block through
// without a debt of more than one.
constexpr double kMinBurst = 16 * 1024;

} // namespace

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
    resume_.setSingleShot(true);
    // A coarse timer fires up to 5 % late, and the transfers would lose as
    // much of their share.
    resume_.setTimerType(Qt::PreciseTimer);
    connect(&resume_, &QTimer::timeout, this, [this] { ResumePaused(); });
    refilled_.start();
}

CurlMulti::~CurlMulti()
{
    for (const auto& [easy, onDone] : transfers_)
        curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    paused_.clear();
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
    Forget(easy);
    if (transfers_.erase(easy) != 0)
        curl_multi_remove_handle(multi_, easy);
}

// A transfer that leaves the multi leaves the line of paused ones: libcurl
// must never be asked to resume a handle it no longer runs.
void CurlMulti::Forget(CURL* easy)
{
    paused_.erase(std::remove(paused_.begin(), paused_.end(), easy), paused_.end());
    if (resuming_ == easy)
        resuming_ = nullptr;
}

void CurlMulti::SetMaxReceiveSpeed(std::int64_t bytesPerSecond)
{
    Refill();
    maxSpeed_ = std::max<std::int64_t>(bytesPerSecond, 0);
    // A new limit starts from an empty bucket; a debt stays to be repaid at
    // the new speed.
    tokens_ = std::min(tokens_, 0.0);
    if (!paused_.empty())
        ScheduleResume();
}

void CurlMulti::Refill()
{
    const double seconds = static_cast<double>(refilled_.nsecsElapsed()) / 1e9;
    refilled_.restart();
    if (maxSpeed_ == 0)
        return;
    const double burst = std::max(static_cast<double>(maxSpeed_) / 10, kMinBurst);
    tokens_ = std::min(tokens_ + seconds * static_cast<double>(maxSpeed_), burst);
}

bool CurlMulti::Admit(CURL* easy, std::size_t bytes)
{
    if (maxSpeed_ == 0)
        return true;
    Refill();
    // Those already waiting go first, but for the one being resumed now.
    if (tokens_ >= 0 && (paused_.empty() || easy == resuming_)) {
        tokens_ -= static_cast<double>(bytes);
        return true;
    }
    if (std::find(paused_.begin(), paused_.end(), easy) == paused_.end())
        paused_.push_back(easy);
    ScheduleResume();
    return false;
}

void CurlMulti::ScheduleResume()
{
    if (maxSpeed_ == 0 || tokens_ >= 0) {
        resume_.start(0);
        return;
    }
    // When the debt is repaid.
    const double ms = std::ceil(-tokens_ * 1000 / static_cast<double>(maxSpeed_));
    resume_.start(static_cast<int>(std::clamp(ms, 1.0, 1000.0)));
}

// Not inside a libcurl callback: from the timer only. Resuming a transfer
// may deliver its held block before curl_easy_pause returns; the block is
// admitted as the transfer is resuming_, and a further block of the same
// delivery may pause it again, behind the others.
void CurlMulti::ResumePaused()
{
    Refill();
    while (!paused_.empty() && (maxSpeed_ == 0 || tokens_ >= 0)) {
        CURL* easy = paused_.front();
        paused_.pop_front();
        resuming_ = easy;
        curl_easy_pause(easy, CURLPAUSE_CONT);
        resuming_ = nullptr;
    }
    if (!paused_.empty())
        ScheduleResume();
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
        Forget(easy);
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
