// SPDX-License-Identifier: GPL-3.0-or-later

#include "PasswordStore.h"

#include "QtText.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace brelisko {
namespace {

const QString kService = QStringLiteral("Brelisko");
// A keyring daemon that hangs must not hold the window for ever.
constexpr int kAnswerTimeoutMs = 10000;

// Starts the job and waits for its answer; false when none came in time.
// A job that is still out then deletes itself whenever it finishes.
bool Finished(std::unique_ptr<QKeychain::Job>& job, const QString& key)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kAnswerTimeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        job.release()->setAutoDelete(true);
    return finished;
}

} // namespace

PasswordStore::PasswordStore(const std::filesystem::path& settingsFile)
    : key_(QString::fromStdString(std::filesystem::absolute(settingsFile).lexically_normal().string()))
{
}

std::optional<std::string> PasswordStore::Read() const
{
    auto* read = new QKeychain::ReadPasswordJob(kService);
    std::unique_ptr<QKeychain::Job> job(read);
    if (!Finished(job, key_) || job->error() != QKeychain::NoError)
        return std::nullopt;
    return ToWindows1251(read->textData());
}

bool PasswordStore::Write(const std::string& password) const
{
    auto* write = new QKeychain::WritePasswordJob(kService);
    write->setTextData(FromWindows1251(password));
    std::unique_ptr<QKeychain::Job> job(write);
    return Finished(job, key_) && job->error() == QKeychain::NoError;
}

bool PasswordStore::Remove() const
{
    std::unique_ptr<QKeychain::Job> job(new QKeychain::DeletePasswordJob(kService));
    return Finished(job, key_) && job->error() == QKeychain::NoError;
}

} // namespace brelisko
