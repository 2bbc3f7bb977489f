// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TTagWriter: tags the tracks a batch has saved (TrackTags.h) on a thread
// of its own, one at a time in the order given, so that the transfers of
// the batch do not wait on the file system for every file that ends. What
// each job did is told back on the thread that made the writer, from its
// event loop. Made, fed and finished on the UI thread.

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brelisko {

class TTagWriter {
public:
    struct Job {
        std::filesystem::path file;
        std::string performer; // Windows-1251
        std::string title;
        // The room the file keeps before its served bytes.
        std::int64_t roomBefore = 0;
        // False: the room only is given back, and the file is as served.
        bool writeTag = true;
    };
    // What went wrong, a line each (UTF-8); none when the file is tagged or,
    // without a tag, as served.
    using Done = std::function<void(const std::vector<std::string>& errors)>;

    TTagWriter() = default;
    // Finishes every job given, their Done included.
    ~TTagWriter();
    TTagWriter(const TTagWriter&) = delete;
    TTagWriter& operator=(const TTagWriter&) = delete;

    // Queues the job; `done` runs once it is done.
    void Add(Job job, Done done);
    // Waits for every job given so far and runs their Done before it
    // returns.
    void Finish();

    // What one job does, on whatever thread calls it.
    static std::vector<std::string> Run(const Job& job);

private:
    void Work(std::stop_token stop);
    void Deliver();

    // Done runs from the event loop of the thread this lives in.
    QObject home_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<std::pair<Job, Done>> waiting_;
    std::vector<std::pair<Done, std::vector<std::string>>> finished_;
    bool working_ = false;
    std::jthread thread_;
};

} // namespace brelisko
