// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The desktop notification of a batch of downloads that has ended: how many
// files were saved and where, and how many were not. It is sent only when
// the main window is not the active window (whoever looks at the window
// sees the status bar) and only for a batch that had tasks; a desktop
// without a session bus or a notification service gets nothing, silently.
// Free functions; UI thread.

#include <QString>

#include <filesystem>

namespace brelisko {

class TTasks;

// A batch's tasks by how they ended.
struct BatchOutcome {
    int saved = 0;
    int failed = 0;
    int aborted = 0;
};

struct DesktopNotice {
    QString summary;
    // May hold the notification service's markup: texts in it are escaped.
    QString body;
};

BatchOutcome OutcomeOf(const TTasks& tasks);
bool ShouldNotify(const BatchOutcome& outcome, bool windowActive);
// The folder the files went to: the chosen download folder, or the current
// directory while none is chosen.
QString ShownFolder(const std::filesystem::path& downloadFolder);
DesktopNotice BatchEndNotice(const BatchOutcome& outcome, const QString& folder);

// Tells the desktop once the batch of `tasks` has ended, unless the main
// window is the active window (`windowActive`, as the window says at that
// moment). Never waits for the notification service.
void NotifyBatchEnd(bool windowActive, const TTasks& tasks, const std::filesystem::path& downloadFolder);

} // namespace brelisko
