// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of one refresh of the player panel (Timer2Timer) while a track
// plays: the handler alone, and the handler with the panel painted again,
// both the median and the slowest of many refreshes; target under 1 ms.
// "Painted" draws the whole panel into a picture after the refresh.
// Runs the real main window on Qt's offscreen platform.
// Prints the figures and exits 1 when the median is off target.
//
// Usage: panel_bench TRACK_URL [--refreshes N]

#include "ListView.h"
#include "MainForm.h"
#include "PlayerPanel.h"
#include "SearchTab.h"
#include "SiteConnection.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRefreshTargetMs = 1;

struct Figures {
    double medianMs;
    double slowestMs;
};

Figures Summary(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

void ClickPlay(QLabel& playImg)
{
    const QPointF inside(4, 4);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, inside, playImg.mapToGlobal(inside), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&playImg, &event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: panel_bench TRACK_URL [--refreshes N]\n");
        return 2;
    }
    const std::string url = argv[1];
    int refreshes = 2000;
    if (argc >= 4 && std::string(argv[2]) == "--refreshes")
        refreshes = std::max(1, std::atoi(argv[3]));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    brelisko::SiteConnection connection{brelisko::SiteSettings{}};
    brelisko::TMainForm window(connection);
    window.show();
    brelisko::SearchTab& search = *window.TabSheet1;
    brelisko::PlayerPanel& panel = *search.player_panel;
    search.lvAudio->AddRow("Performer", {"Title", "3:01", "someone"}, 0);
    window.State().RowUrls.push_back(url);
    search.lvAudio->setCurrentItem(search.lvAudio->topLevelItem(0));
    ClickPlay(*panel.playImg);

    // Until the track's figures are known, as after its first seconds.
    const auto deadline = Clock::now() + 10s;
    while (window.State().Stream.GetLengthMs() <= 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    window.Timer2->stop(); // the refreshes below are the only ones
    panel.lbFront->clear();
    if (!QMetaObject::invokeMethod(window.Timer2, "timeout") || panel.lbFront->text().isEmpty()) {
        std::fprintf(stderr, "the player's timer does not reach the panel\n");
        return 2;
    }

    std::vector<double> handler;
    std::vector<double> painted;
    // The texts change once a second; cleared before every refresh, they
    // are set anew each time, as on a real tick.
    const auto clearTexts = [&] {
        panel.lbShadow->clear();
        panel.lbFront->clear();
        window.SetStatusText(0, {});
    };
    for (int i = 0; i < refreshes && window.State().IsPlaying; ++i) {
        clearTexts();
        auto start = Clock::now();
        QMetaObject::invokeMethod(window.Timer2, "timeout");
        handler.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        clearTexts();
        start = Clock::now();
        QMetaObject::invokeMethod(window.Timer2, "timeout");
        (void)panel.grab();
        painted.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (handler.empty()) {
        std::fprintf(stderr, "the track did not play\n");
        return 2;
    }
    const Figures alone = Summary(handler);
    const Figures withPaint = Summary(painted);
    std::printf("one player refresh: %.3f ms median, %.3f ms slowest; painted as well: %.3f ms median, "
                "%.3f ms slowest; %zu refreshes (target < %.0f ms)\n",
        alone.medianMs, alone.slowestMs, withPaint.medianMs, withPaint.slowestMs, handler.size(),
        kRefreshTargetMs);
    return withPaint.medianMs < kRefreshTargetMs ? 0 : 1;
}
