// SPDX-License-Identifier: GPL-3.0-or-later

// The player panel's decisions with a stand-in stream and panel: the three
// states, the tick's widths and texts, seeking and the volume.

#include "PlayerPanelLogic.h"
#include "DisplayFormat.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace brelisko::testing {
namespace {

// Figures of the test's choosing; every operation is logged by name.
class FakeStream : public PreviewStream {
public:
    void OpenUrl(const std::string& url) override
    {
        log.push_back("OpenUrl " + url);
        opened = url;
    }
    void PlayStream() override { log.push_back("PlayStream"); }
    void PauseStream() override { log.push_back("PauseStream"); }
    void StopStream() override { log.push_back("StopStream"); }
    void FreeStream() override { log.push_back("FreeStream"); }
    void SetVolume(std::int32_t v) override { log.push_back("SetVolume " + std::to_string(v)); }
    void SetPosition(std::int64_t bytes) override { log.push_back("SetPosition " + std::to_string(bytes)); }

    std::uint64_t GetLength() const override { return length; }
    std::uint64_t GetPosition() const override { return position; }
    std::int64_t GetLengthMs() const override { return lengthMs; }
    std::int64_t GetPositionMs() const override { return positionMs; }
    std::uint64_t GetDownloadedBytes() const override { return downloaded; }
    std::uint64_t GetFileSize() const override { return fileSize; }
    std::int32_t GetBitrate() const override { return bitrate; }

    // The answers of a stream the engine cannot answer for.
    void Fail()
    {
        length = position = kNoLength;
        lengthMs = positionMs = -1000;
        downloaded = fileSize = kNoLength;
        bitrate = 0;
    }

    std::vector<std::string> log;
    std::string opened;
    std::uint64_t length = 44'100'000;
    std::uint64_t position = 0;
    std::int64_t lengthMs = 250'000;
    std::int64_t positionMs = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t fileSize = 0;
    std::int32_t bitrate = 128;
};

// The panel as plain values.
class FakeView : public PlayerView {
public:
    struct Row {
        std::string performer;
        std::string title;
        int image = kIdleImage;
    };

    int RowCount() const override { return static_cast<int>(rows.size()); }
    int SelectedRow() const override { return selected; }
    std::string RowCaption(int row) const override
    {
        return rows.at(static_cast<std::size_t>(row)).performer;
    }
    std::string RowTitle(int row) const override { return rows.at(static_cast<std::size_t>(row)).title; }
    void SetRowImage(int row, int image) override { rows.at(static_cast<std::size_t>(row)).image = image; }
    void RedrawRows() override { ++redraws; }
    void ShowPause(bool shown) override { pauseShown = shown; }
    void EnableStop(bool enabled) override { stopEnabled = enabled; }
    void EnableTimer(bool enabled) override { timerOn = enabled; }
    int BarWidth() const override { return barWidth; }
    void SetDownloadedWidth(int width) override { downloadedWidth = width; }
    void SetPlayedWidth(int width) override { playedWidth = width; }
    void SetPositionText(const std::string& text) override { positionText = text; }
    void SetNameText(const std::string& text) override { nameText = text; }
    void SetStatusText(const std::string& text) override { status = text; }
    int SliderWidth() const override { return sliderWidth; }
    void SetVolumeWidth(int width) override { volumeWidth = width; }
    std::uint32_t TickCount() const override { return tick; }

    std::vector<Row> rows{{"Alpha", "One"}, {"Beta", "Two"}, {"Gamma", "Three"}};
    int selected = 0;
    int redraws = 0;
    bool pauseShown = false;
    bool stopEnabled = false;
    bool timerOn = false;
    int barWidth = 495;
    int downloadedWidth = 0;
    int playedWidth = 0;
    std::string positionText;
    std::string nameText;
    std::string status = "before";
    int sliderWidth = 103;
    int volumeWidth = 78;
    std::uint32_t tick = 5000;
};

class PlayerPanelDecisions : public ::testing::Test {
protected:
    void PlayRow(int row)
    {
        view_.selected = row;
        logic_.Play(urls_);
    }

    void ExpectIdle()
    {
        EXPECT_FALSE(state_.IsPlaying);
        EXPECT_FALSE(state_.IsPaused);
        EXPECT_EQ(state_.PlayingRow, -1);
        EXPECT_FALSE(view_.pauseShown);
        EXPECT_FALSE(view_.stopEnabled);
        EXPECT_FALSE(view_.timerOn);
    }

    TextList urls_{"http://a/1.mp3", "http://a/2.mp3", "http://a/3.mp3"};
    PlayerState state_;
    FakeStream stream_;
    FakeView view_;
    PlayerPanelLogic logic_{state_, stream_, view_};
};

TEST_F(PlayerPanelDecisions, PlayPausePlayResumesTheOldTrackUnderItsOldName)
{
    PlayRow(1);
    EXPECT_EQ(
        stream_.log, (std::vector<std::string>{"OpenUrl http://a/2.mp3", "SetVolume 75", "PlayStream"}));
    EXPECT_EQ(view_.nameText, "Beta - Two");
    EXPECT_EQ(state_.PlayingRow, 1);
    EXPECT_EQ(view_.rows[1].image, PlayerView::kPlayingImage);
    EXPECT_GT(view_.redraws, 0);
    EXPECT_EQ(state_.PlayStartTick, 5000u);
    EXPECT_TRUE(state_.IsPlaying);
    EXPECT_TRUE(view_.pauseShown);
    EXPECT_TRUE(view_.stopEnabled);
    EXPECT_TRUE(view_.timerOn);

    logic_.Pause();
    EXPECT_EQ(stream_.log.back(), "PauseStream");
    EXPECT_EQ(view_.rows[1].image, PlayerView::kPausedImage);
    EXPECT_FALSE(state_.IsPlaying);
    EXPECT_TRUE(state_.IsPaused);
    EXPECT_FALSE(view_.pauseShown);
    EXPECT_TRUE(view_.stopEnabled);
    EXPECT_TRUE(view_.timerOn) << "the download goes on showing";

    stream_.log.clear();
    PlayRow(2);
    EXPECT_EQ(stream_.log, std::vector<std::string>{"PlayStream"});
    EXPECT_EQ(view_.nameText, "Beta - Two");
    EXPECT_EQ(state_.PlayingRow, 1);
    EXPECT_EQ(view_.rows[1].image, PlayerView::kPlayingImage) << "a playing row shows the play image again";
    EXPECT_EQ(view_.rows[2].image, PlayerView::kIdleImage);
    EXPECT_TRUE(state_.IsPlaying);
    EXPECT_FALSE(state_.IsPaused);
    EXPECT_EQ(state_.PlayStartTick, 5000u);
}

TEST_F(PlayerPanelDecisions, PlayWithoutASelectedRowDoesNothingEvenWhenPaused)
{
    view_.selected = -1;
    logic_.Play(urls_);
    EXPECT_TRUE(stream_.log.empty());
    ExpectIdle();

    PlayRow(0);
    logic_.Pause();
    view_.selected = -1;
    logic_.Play(urls_);
    EXPECT_TRUE(state_.IsPaused);
    EXPECT_EQ(stream_.log.back(), "PauseStream");
}

TEST_F(PlayerPanelDecisions, ARowWithoutAUrlIsAnErrorBeforeAnythingChanges)
{
    urls_.resize(1); // a failed search emptied the URLs, the rows stayed
    view_.selected = 2;
    try {
        logic_.Play(urls_);
        FAIL() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(std::string(error.what()), "List index out of bounds (2)");
    }
    EXPECT_TRUE(stream_.log.empty());
    EXPECT_EQ(view_.nameText, "");
    EXPECT_EQ(view_.rows[2].image, PlayerView::kIdleImage);
    ExpectIdle();
}

TEST_F(PlayerPanelDecisions, StopReleasesTheStreamAndClearsTheBarTextsAndRow)
{
    PlayRow(2);
    stream_.downloaded = stream_.fileSize = 4'000'000;
    stream_.positionMs = 100'000;
    view_.tick += 3000;
    logic_.Tick();
    ASSERT_NE(view_.positionText, "");
    const std::string status = view_.status;

    logic_.Stop();
    EXPECT_EQ(std::vector<std::string>(stream_.log.end() - 2, stream_.log.end()),
        (std::vector<std::string>{"StopStream", "FreeStream"}));
    ExpectIdle();
    EXPECT_EQ(view_.downloadedWidth, 0);
    EXPECT_EQ(view_.playedWidth, 0);
    EXPECT_EQ(view_.positionText, "");
    EXPECT_EQ(view_.nameText, "");
    EXPECT_EQ(view_.rows[2].image, PlayerView::kIdleImage);
    EXPECT_EQ(view_.status, status) << "the status bar keeps its last text";
}

TEST_F(PlayerPanelDecisions, RowImagesOnlyForAPlayingRowThatStillExists)
{
    PlayRow(2);
    view_.rows.resize(1); // a new search brought fewer rows
    logic_.Pause();
    logic_.Stop();
    EXPECT_EQ(view_.rows[0].image, PlayerView::kIdleImage);
    ExpectIdle();
}

TEST_F(PlayerPanelDecisions, TheTickDrawsBothPartsAndThePositionText)
{
    struct Case {
        std::uint64_t downloaded, fileSize;
        std::int32_t positionMs, lengthMs, kbps;
        int barWidth;
        int downloadedWidth, playedWidth;
        std::string text;
    };
    const Case cases[] = {
        // 493 x 100,000 / 250,000 = 197.2; round(198.2) + 1 = 199
        {4'000'000, 4'000'000, 100'000, 250'000, 128, 495, 495, 199, "01:40 / 04:10, 128 kbps"},
        {0, 4'000'000, 0, 250'000, 128, 495, 2, 2, "00:00 / 04:10, 128 kbps"},
        {2'000'000, 4'000'000, 250'000, 250'000, 128, 495, 249, 495, "04:10 / 04:10, 128 kbps"},
        // 3 x 1/2 + 1 = 2.5 and 3 x 5/6 + 1 = 3.5 go to the even neighbour
        {1, 2, 1, 2, 64, 5, 3, 3, "00:00 / 00:00, 64 kbps"},
        {5, 6, 5, 6, 64, 5, 5, 5, "00:00 / 00:00, 64 kbps"},
        // Nothing known yet: no division by zero, the empty bar.
        {300, 0, 0, 0, 0, 495, 2, 2, "00:00 / 00:00, 0 kbps"},
        // More arrived than the size said: no wider than the bar.
        {5'000'000, 4'000'000, 300'000, 250'000, 128, 495, 495, 495, "05:00 / 04:10, 128 kbps"},
        {1'000, 4'000'000, 3'723'000, 3'725'000, 320, 200, 2, 200, "01:02:03 / 01:02:05, 320 kbps"},
    };
    PlayRow(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stream_.downloaded = c.downloaded;
        stream_.fileSize = c.fileSize;
        stream_.positionMs = c.positionMs;
        stream_.lengthMs = c.lengthMs;
        stream_.bitrate = c.kbps;
        view_.barWidth = c.barWidth;
        logic_.Tick();
        EXPECT_EQ(view_.downloadedWidth, c.downloadedWidth);
        EXPECT_EQ(view_.playedWidth, c.playedWidth);
        EXPECT_EQ(view_.positionText, c.text);
        EXPECT_TRUE(state_.IsPlaying);
    }
}

TEST_F(PlayerPanelDecisions, TheStatusBarShowsTheDownloadOnceItHasBegun)
{
    // 409,600 bytes in 2.5 s: whole seconds count, so 204,800 bytes a second.
    const std::string underWay = std::string(w1251<"Активная загрузка: ">) + FormatSpeed(204'800) + ", ("
        + FormatSizePair(4'194'304, 409'600) + ")";
    const std::string complete = std::string(w1251<" Загрузка завершена">);
    struct Case {
        const char* what;
        std::uint32_t msSinceOpened;
        std::uint64_t downloaded, fileSize;
        std::string status;
    };
    const Case cases[] = {
        {"before the first byte", 3000, 0, 0, "before"},
        {"within the first second", 999, 1000, 4'000'000, "before"},
        {"under way", 2500, 409'600, 4'194'304, underWay},
        {"the whole file", 4000, 4'194'304, 4'194'304, complete},
        {"the whole file in the first second", 10, 4'194'304, 4'194'304, complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStream stream;
        FakeView view;
        PlayerState state;
        PlayerPanelLogic logic(state, stream, view);
        logic.Play(urls_);
        stream.downloaded = c.downloaded;
        stream.fileSize = c.fileSize;
        view.tick += c.msSinceOpened;
        logic.Tick();
        EXPECT_EQ(view.status, c.status);
    }
}

TEST_F(PlayerPanelDecisions, ATrackAtItsEndReturnsToIdleAndKeepsWhatItShowed)
{
    PlayRow(1);
    stream_.downloaded = stream_.fileSize = 56'841;
    stream_.position = stream_.length = 617'400;
    stream_.positionMs = stream_.lengthMs = 3000;
    view_.tick += 4000;
    logic_.Tick();
    ExpectIdle();
    EXPECT_EQ(std::vector<std::string>(stream_.log.end() - 2, stream_.log.end()),
        (std::vector<std::string>{"StopStream", "FreeStream"}));
    EXPECT_EQ(view_.downloadedWidth, 495);
    EXPECT_EQ(view_.playedWidth, 495);
    EXPECT_EQ(view_.positionText, "00:03 / 00:03, 128 kbps");
    EXPECT_EQ(view_.nameText, "Beta - Two");
    EXPECT_EQ(view_.rows[1].image, PlayerView::kPlayingImage);

    // The next play opens the row selected now.
    PlayRow(2);
    EXPECT_EQ(stream_.opened, "http://a/3.mp3");
    EXPECT_EQ(view_.nameText, "Gamma - Three");
    EXPECT_EQ(state_.PlayingRow, 2);
}

TEST_F(PlayerPanelDecisions, AUrlThatFailedToOpenEndsOnTheFirstTickShowingNoFigures)
{
    view_.status = "downloads";
    PlayRow(0);
    stream_.Fail();
    view_.tick += 1000;
    logic_.Tick();
    ExpectIdle();
    EXPECT_EQ(view_.downloadedWidth, 0);
    EXPECT_EQ(view_.playedWidth, 0);
    EXPECT_EQ(view_.positionText, "");
    EXPECT_EQ(view_.status, "downloads");
    EXPECT_EQ(stream_.log.back(), "FreeStream");
}

TEST_F(PlayerPanelDecisions, APressOnTheBarChoosesAndTheReleaseSeeksOnlyWhilePlaying)
{
    stream_.length = 44'100'000;
    PlayRow(0);
    logic_.PressBar(99); // 44,100,000 x 99 / 495 = 8,820,000
    EXPECT_EQ(view_.playedWidth, 99);
    EXPECT_EQ(state_.SeekTarget, 8'820'000);
    EXPECT_EQ(stream_.log.back(), "PlayStream") << "the press alone does not seek";
    logic_.ReleaseBar();
    EXPECT_EQ(stream_.log.back(), "SetPosition 8820000");
    EXPECT_TRUE(view_.timerOn);

    logic_.Pause();
    stream_.log.clear();
    view_.playedWidth = 7;
    logic_.PressBar(300);
    logic_.ReleaseBar();
    EXPECT_TRUE(stream_.log.empty());
    EXPECT_EQ(view_.playedWidth, 7);
    EXPECT_EQ(state_.SeekTarget, 8'820'000);

    logic_.Stop();
    stream_.log.clear();
    logic_.PressBar(300);
    logic_.ReleaseBar();
    EXPECT_TRUE(stream_.log.empty());
}

// Ten hours of 44.1 kHz stereo: 6,350,400,000 bytes of decoded audio, past
// both 2^31 and 2^32.
constexpr std::uint64_t kTenHoursBytes = 36'000ull * 176'400;
constexpr std::int64_t kTenHoursMs = 36'000'000;

TEST_F(PlayerPanelDecisions, OnATenHourTrackTheBarSeeksWhereItIsPressed)
{
    stream_.length = kTenHoursBytes;
    stream_.lengthMs = kTenHoursMs;
    PlayRow(0);
    view_.barWidth = 400;
    struct Case {
        int x;
        std::int64_t target;
    };
    const Case cases[]
        = {{100, 1'587'600'000}, {200, 3'175'200'000}, {300, 4'762'800'000}, {400, 6'350'400'000}};
    for (const Case& c : cases) {
        logic_.PressBar(c.x);
        logic_.ReleaseBar();
        EXPECT_EQ(state_.SeekTarget, c.target) << c.x;
        EXPECT_EQ(stream_.log.back(), "SetPosition " + std::to_string(c.target)) << c.x;
    }
}

TEST_F(PlayerPanelDecisions, ASeekToAMomentGoesThereNotToItsPixel)
{
    stream_.length = kTenHoursBytes;
    stream_.lengthMs = kTenHoursMs;
    PlayRow(0);
    // A pixel of the 495-pixel bar spans 73 seconds of this track.
    struct Case {
        std::int64_t ms;
        int pixel;
        std::int64_t target;
    };
    const Case cases[] = {{0, 0, 0}, {1'000, 0, 176'400}, {9'000'000, 124, 1'587'600'000},
        {27'000'123, 371, 4'762'821'697}, {35'999'000, 495, 6'350'223'600}};
    for (const Case& c : cases) {
        logic_.PressBarAtMs(c.ms);
        EXPECT_EQ(view_.playedWidth, c.pixel) << c.ms;
        logic_.ReleaseBar();
        EXPECT_EQ(stream_.log.back(), "SetPosition " + std::to_string(c.target)) << c.ms;
    }

    // Paused, it moves nothing, as a press on the bar.
    logic_.Pause();
    stream_.log.clear();
    logic_.PressBarAtMs(1'000);
    logic_.ReleaseBar();
    EXPECT_TRUE(stream_.log.empty());
    EXPECT_EQ(view_.playedWidth, 495);
}

TEST_F(PlayerPanelDecisions, ATenHourTrackEndsAtItsEndAndNotWhereTheLow32BitsMeet)
{
    stream_.length = kTenHoursBytes;
    stream_.lengthMs = kTenHoursMs;
    stream_.downloaded = stream_.fileSize = 576'000'000;
    PlayRow(0);
    struct Case {
        std::uint64_t position;
        bool ends;
    };
    const Case cases[]
        = {{kTenHoursBytes - (1ull << 32), false}, {kTenHoursBytes - 4, false}, {kTenHoursBytes, true}};
    for (const Case& c : cases) {
        stream_.position = c.position;
        stream_.positionMs = static_cast<std::int64_t>(c.position / 176'400) * 1000;
        view_.tick += 250;
        logic_.Tick();
        EXPECT_EQ(state_.IsPlaying, !c.ends) << c.position;
    }
    EXPECT_EQ(view_.positionText, "10:00:00 / 10:00:00, 128 kbps");
    EXPECT_EQ(view_.playedWidth, 495);
}

TEST_F(PlayerPanelDecisions, TheVolumeFollowsTheSliderWithinItsEnds)
{
    struct Case {
        int x;
        int fill;
        std::int32_t volume;
    };
    const Case cases[] = {
        {51, 51, 50}, // 49.51
        {103, 103, 100},
        {0, 0, 0},
        {52, 52, 50}, // 50.49
        {-40, 0, 0},
        {180, 103, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        logic_.SlideVolume(c.x);
        EXPECT_EQ(view_.volumeWidth, c.fill);
        EXPECT_EQ(state_.Volume, c.volume);
    }
    EXPECT_TRUE(stream_.log.empty()) << "no stream is open";

    PlayRow(0);
    EXPECT_EQ(stream_.log[1], "SetVolume 100") << "a new stream gets the volume set before";
    logic_.SlideVolume(51);
    EXPECT_EQ(stream_.log.back(), "SetVolume 50");
    logic_.Pause();
    logic_.SlideVolume(0);
    EXPECT_EQ(stream_.log.back(), "SetVolume 0");
}

TEST(TrackName, IsCutAfter27Characters)
{
    struct Case {
        std::string performer, title, shown;
    };
    const Case cases[] = {
        {"Twelve chars", "Twelve chars", "Twelve chars - Twelve chars"}, // 27
        {"Twelve chars", "Thirteen char", "Twelve chars - Thirteen cha ..."}, // 28
        {"", "", " - "},
        {std::string(w1251<"Сплин">), std::string(w1251<"Выхода нет, совсем нет">),
            std::string(w1251<"Сплин - Выхода нет, совсем  ...">)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackName(c.performer, c.title), c.shown);
        EXPECT_LE(TrackName(c.performer, c.title).size(), 31u);
    }
}

} // namespace
} // namespace brelisko::testing
