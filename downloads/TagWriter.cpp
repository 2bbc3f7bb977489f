// SPDX-License-Identifier: GPL-3.0-or-later

#include "TagWriter.h"

#include "TrackTags.h"

namespace brelisko {

// Runs tagging jobs on one worker thread and hands their results back to the thread home_ lives
// in. Add queues a job in waiting_, Work takes it and calls Run without the lock, and the result
// goes through finished_ to Deliver, which calls each Done. mutex_ guards both queues and
// working_. Destruction finishes the jobs before it stops the thread, so that their Done still
// run.
TTagWriter::~TTagWriter()
{
    Finish();
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void TTagWriter::Add(Job job, Done done)
{
    {
        const std::lock_guard lock(mutex_);
        waiting_.emplace_back(std::move(job), std::move(done));
    }
    if (!thread_.joinable())
        thread_ = std::jthread([this](std::stop_token stop) { Work(stop); });
    wake_.notify_one();
}

void TTagWriter::Finish()
{
    {
        std::unique_lock lock(mutex_);
        // A job being run has already left waiting_, so an empty queue alone does not mean idle.
        idle_.wait(lock, [this] { return waiting_.empty() && !working_; });
    }
    Deliver();
}

std::vector<std::string> TTagWriter::Run(const Job& job)
{
    std::vector<std::string> errors;
    if (job.writeTag) {
        try {
            TagSavedTrack(job.file, job.performer, job.title, job.roomBefore);
            return errors;
        } catch (const TrackTagError& error) {
            errors.emplace_back(error.what());
        }
    }
    // Not tagged: the file is left as served, without the room kept for
    // the tag.
    try {
        GiveBackTagRoom(job.file, job.roomBefore);
    } catch (const TrackTagError& error) {
        errors.emplace_back(error.what());
    }
    return errors;
}

void TTagWriter::Work(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // After a stop request this still returns true while jobs wait, and false once none do.
    while (wake_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
        auto [job, done] = std::move(waiting_.front());
        waiting_.pop_front();
        working_ = true;
        lock.unlock();
        std::vector<std::string> errors = Run(job);
        lock.lock();
        working_ = false;
        // One call on the event loop takes every job finished by then.
        if (finished_.empty())
            QMetaObject::invokeMethod(
                &home_, [this] { Deliver(); }, Qt::QueuedConnection);
        // Deliver may already be queued, but it needs the mutex held here, so it cannot run before
        // this result is in.
        finished_.emplace_back(std::move(done), std::move(errors));
        idle_.notify_all();
    }
}

void TTagWriter::Deliver()
{
    std::vector<std::pair<Done, std::vector<std::string>>> finished;
    {
        const std::lock_guard lock(mutex_);
        // Taken out under the lock and called without it, so a Done may call Add without a
        // deadlock.
        finished.swap(finished_);
    }
    for (const auto& [done, errors] : finished)
        done(errors);
}

} // namespace brelisko
