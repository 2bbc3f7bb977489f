// SPDX-License-Identifier: GPL-3.0-or-later

// The player panel's decisions with a stand-in stream and panel: the three
// states, the tick's widths and texts, seeking and the volume, and the way
// through the result list: play on, next and previous, failing rows.

#include "PlayerPanelLogic.h"
#include "DisplayFormat.h"
#include "PlayerSettings.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace brelisko::testing {
namespace {

// Figures of the test's choosing; every operation is logged by name.
class FakeStream : public PreviewStream {
public:
    // A refused URL throws before anything is recorded, so it appears neither in log nor in
    // opened.
    void OpenUrl(const std::string& url) override
    {
        if (refused.contains(url))
            throw std::runtime_error("Refused " + url);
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
        // Position and length are equal here, just as at the end of a track, so that equality
        // alone cannot tell a failure from a finish.
        length = position = kNoLength;
        lengthMs = positionMs = -1000;
        downloaded = fileSize = kNoLength;
        bitrate = 0;
    }

    std::vector<std::string> log;
    // The last URL that was accepted. Stopping and freeing the stream leave it as it is.
    std::string opened;
    // URLs whose opening throws.
    std::set<std::string> refused;
    // 44,100,000 bytes at 176,400 a second make the 250 seconds given in lengthMs.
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
    // Rows are reached through at(), here and in the two methods like it, so logic that touches a
    // row no longer there fails the test with an exception.
    std::string RowCaption(int row) const override
    {
        return rows.at(static_cast<std::size_t>(row)).performer;
    }
    std::string RowTitle(int row) const override { return rows.at(static_cast<std::size_t>(row)).title; }
    void SetRowImage(int row, int image) override { rows.at(static_cast<std::size_t>(row)).image = image; }
    void RedrawRows() override { ++redraws; }
    void ShowPause(bool shown) override { pauseShown = shown; }
    void EnableStop(bool enabled) override { stopEnabled = enabled; }
    // No timer runs behind this flag. The tests call Tick themselves.
    void EnableTimer(bool enabled) override { timerOn = enabled; }
    int BarWidth() const override { return barWidth; }
    void SetDownloadedWidth(int width) override { downloadedWidth = width; }
    void SetPlayedWidth(int width) override { playedWidth = width; }
    void SetPositionText(const std::string& text) override { positionText = text; }
    void SetNameText(const std::string& text) override { nameText = text; }
    void SetStatusText(const std::string& text) override { status = text; }
    int SliderWidth() const override { return sliderWidth; }
    void SetVolumeWidth(int width) override { volumeWidth = width; }
    // The clock stands still until a test moves tick, which makes elapsed times exact.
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
    // A text that is not empty, so a test can tell an untouched status from a cleared one.
    std::string status = "before";
    int sliderWidth = 103;
    int volumeWidth = 78;
    std::uint32_t tick = 5000;
};

class PlayerPanelDecisions : public ::testing::Test {
protected:
    // Goes through the selection, as a press on play does. While a track is paused this resumes it
    // instead of opening the row; logic_.PlayRow is the call that opens a given row from any
    // state.
    void PlayRow(int row)
    {
        view_.selected = row;
        logic_.Play(urls_);
    }

    // Checks what being idle means in every case. Name, position text, widths and row images are
    // left to the tests, because a stop clears them and a normal end of a track keeps them.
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
    // Holds references to the three members above it, so it must be declared after them: it is
    // then built last and destroyed first.
    PlayerPanelLogic logic_{state_, stream_, view_};
};

TEST_F(PlayerPanelDecisions, PlayPausePlayResumesTheOldTrackUnderItsOldName)
{
    PlayRow(1);
    // The whole log is compared, which fixes the order: the volume is set on the open stream
    // before any sound is played.
    EXPECT_EQ(
        stream_.log, (std::vector<std::string>{"OpenUrl http://a/2.mp3", "SetVolume 75", "PlayStream"}));
    EXPECT_EQ(view_.nameText, "Beta - Two");
    EXPECT_EQ(state_.PlayingRow, 1);
    EXPECT_EQ(view_.rows[1].image, PlayerView::kPlayingImage);
    EXPECT_GT(view_.redraws, 0);
    // Play takes the start time from the view's clock. The tick measures the download speed from
    // it.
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

    // With an empty log the next comparison proves that resuming opens nothing and does not set
    // the volume again.
    stream_.log.clear();
    // Row 2 is selected while row 1 is paused. The paused track wins and the selection is ignored.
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

    // The selection is checked before the paused state, so even a resume needs a selected row.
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
    // The row exists but its URL does not. The lookup has to fail before the stream, the name or
    // the row image is touched, or the panel would show a track that never opened.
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
    // These figures make the tick fill both bars and the position text, so that the stop has
    // something to clear.
    stream_.downloaded = stream_.fileSize = 4'000'000;
    stream_.positionMs = 100'000;
    view_.tick += 3000;
    logic_.Tick();
    // If the text were still empty here, finding it empty after the stop would prove nothing.
    ASSERT_NE(view_.positionText, "");
    const std::string status = view_.status;

    logic_.Stop();
    // Only the last two operations matter here: the stream is stopped first and freed after that.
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
    // The playing row is still 2 while one row is left. Setting an image for it would throw in the
    // view, so Pause and Stop must check the row count first.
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
    // Both widths come from (bar width - 2) x part / whole + 1, rounded half to even, plus 1. Half
    // a file gives 493 / 2 + 1 = 247.5, rounded to 248, so 249. An empty bar is therefore 2 wide
    // and a full one 495. The cap applies to the widths alone: the text still shows 05:00 of
    // 04:10.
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
        // Some cases have the time at or past its length, yet the track plays on. The end is
        // judged by the byte position, which stays 0 here.
        EXPECT_TRUE(state_.IsPlaying);
    }
}

TEST_F(PlayerPanelDecisions, TheStatusBarShowsTheDownloadOnceItHasBegun)
{
    // 409,600 bytes in 2.5 s: whole seconds count, so 204,800 bytes a second.
    const std::string underWay = std::string(w1251<"Активная загрузка: ">) + FormatSpeed(204'800) + ", ("
        + FormatSizePair(4'194'304, 409'600) + ")";
    // The status texts are code page bytes like the rest of the panel's texts, hence w1251.
    const std::string complete = std::string(w1251<" Загрузка завершена">);
    struct Case {
        const char* what;
        std::uint32_t msSinceOpened;
        std::uint64_t downloaded, fileSize;
        std::string status;
    };
    // A speed needs at least one whole second, so at 999 ms the old status stays. A complete file
    // needs no speed and is reported even after 10 ms. Zero of zero bytes is not a complete file.
    const Case cases[] = {
        {"before the first byte", 3000, 0, 0, "before"},
        {"within the first second", 999, 1000, 4'000'000, "before"},
        {"under way", 2500, 409'600, 4'194'304, underWay},
        {"the whole file", 4000, 4'194'304, 4'194'304, complete},
        {"the whole file in the first second", 10, 4'194'304, 4'194'304, complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own stream, view and state, because a status left by one case would
        // hide that the next one wrote nothing.
        FakeStream stream;
        FakeView view;
        PlayerState state;
        PlayerPanelLogic logic(state, stream, view);
        logic.Play(urls_);
        stream.downloaded = c.downloaded;
        stream.fileSize = c.fileSize;
        // The clock moves after Play, which has just stored the start time, so this is exactly the
        // time since opening.
        view.tick += c.msSinceOpened;
        logic.Tick();
        EXPECT_EQ(view.status, c.status);
    }
}

TEST_F(PlayerPanelDecisions, ATrackAtItsEndReturnsToIdleAndKeepsWhatItShowed)
{
    logic_.SetPlayOn(false); // the end of a track without play on
    PlayRow(1);
    stream_.downloaded = stream_.fileSize = 56'841;
    // Equal byte positions end the track. The times are set equal as well so that the text shows
    // the full length.
    stream_.position = stream_.length = 617'400;
    stream_.positionMs = stream_.lengthMs = 3000;
    view_.tick += 4000;
    // This one tick draws the final figures and then frees the stream. Unlike Stop, it leaves the
    // bar, the texts and the row image standing.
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
    logic_.SetPlayOn(false); // no row is skipped without play on
    PlayRow(0);
    // Play has already returned without an error. A stream that fails afterwards shows itself only
    // through its figures, at the next tick.
    stream_.Fail();
    view_.tick += 1000;
    logic_.Tick();
    ExpectIdle();
    EXPECT_EQ(view_.downloadedWidth, 0);
    EXPECT_EQ(view_.playedWidth, 0);
    EXPECT_EQ(view_.positionText, "");
    // With play on turned off, a failed stream ends without an error text, so the status from
    // before remains.
    EXPECT_EQ(view_.status, "downloads");
    EXPECT_EQ(stream_.log.back(), "FreeStream");
}

TEST_F(PlayerPanelDecisions, APressOnTheBarChoosesAndTheReleaseSeeksOnlyWhilePlaying)
{
    stream_.length = 44'100'000;
    PlayRow(0);
    // The press draws the bar and stores the target, and the release sends it to the stream.
    logic_.PressBar(99); // 44,100,000 x 99 / 495 = 8,820,000
    EXPECT_EQ(view_.playedWidth, 99);
    EXPECT_EQ(state_.SeekTarget, 8'820'000);
    EXPECT_EQ(stream_.log.back(), "PlayStream") << "the press alone does not seek";
    logic_.ReleaseBar();
    EXPECT_EQ(stream_.log.back(), "SetPosition 8820000");
    // Tick redraws the played part, so without a running timer the bar would stand still after a
    // seek.
    EXPECT_TRUE(view_.timerOn);

    logic_.Pause();
    stream_.log.clear();
    // An arbitrary width that would change if a press still drew the bar while paused. The seek
    // target must also stay the one from before.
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
// The same ten hours in milliseconds, which makes 176.4 bytes for each of them.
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
    // A quarter of the 400-pixel bar is a quarter of the track: 6,350,400,000 x 100 / 400 =
    // 1,587,600,000. The second target no longer fits a signed 32-bit number, and the last two fit
    // no 32-bit number.
    const Case cases[]
        = {{100, 1'587'600'000}, {200, 3'175'200'000}, {300, 4'762'800'000}, {400, 6'350'400'000}};
    for (const Case& c : cases) {
        logic_.PressBar(c.x);
        logic_.ReleaseBar();
        EXPECT_EQ(state_.SeekTarget, c.target) << c.x;
        // The stored target and the logged one are both checked, so a value cut short on its way
        // to the stream would show.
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
    // The target comes from the time: 27,000,123 ms x 176.4 = 4,762,821,697.2, with the fraction
    // dropped. The pixel is rounded for drawing alone. Moment 9,000,000 falls on 123.75, drawn as
    // 124, and seeking from that pixel would land about 3.2 million bytes too far.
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
    // The width is still the one from the last case, so the paused press drew nothing.
    EXPECT_EQ(view_.playedWidth, 495);
}

TEST_F(PlayerPanelDecisions, ATenHourTrackEndsAtItsEndAndNotWhereTheLow32BitsMeet)
{
    stream_.length = kTenHoursBytes;
    stream_.lengthMs = kTenHoursMs;
    stream_.downloaded = stream_.fileSize = 576'000'000;
    PlayRow(2); // the last row: nothing plays on
    struct Case {
        std::uint64_t position;
        bool ends;
    };
    // The first position lies 2^32 bytes before the end, so its low 32 bits equal those of the
    // length and a 32-bit comparison would stop there. The second is one stereo sample of 4 bytes
    // short. The ending case comes last because it leaves the panel idle.
    const Case cases[]
        = {{kTenHoursBytes - (1ull << 32), false}, {kTenHoursBytes - 4, false}, {kTenHoursBytes, true}};
    for (const Case& c : cases) {
        stream_.position = c.position;
        // The division drops the part of a second, so 4 bytes before the end still reads as 35,999
        // seconds.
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
    // The position is first held within 0 and 103, then scaled to a percentage and rounded. So 51
    // gives 49.51 and 52 gives 50.49, both 50, while -40 and 180 end at 0 and 100.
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
    // Entry 1 follows OpenUrl. The 100 comes from the last case above, which was kept in the state
    // while no stream was open.
    EXPECT_EQ(stream_.log[1], "SetVolume 100") << "a new stream gets the volume set before";
    logic_.SlideVolume(51);
    EXPECT_EQ(stream_.log.back(), "SetVolume 50");
    // A paused stream is still open and must follow the slider too.
    logic_.Pause();
    logic_.SlideVolume(0);
    EXPECT_EQ(stream_.log.back(), "SetVolume 0");
}

// The way through the list: a stand-in of five rows, the stream's figures
// set anew for each track.
class PlayOnDecisions : public PlayerPanelDecisions {
protected:
    // Also called directly by tests that run several cases, to get fresh rows with idle images. It
    // does not touch the state, the stream or the refused URLs, so those tests must stop the old
    // track themselves.
    void SetUp() override
    {
        view_.rows = {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}};
        urls_ = {"http://a/1.mp3", "http://a/2.mp3", "http://a/3.mp3", "http://a/4.mp3", "http://a/5.mp3"};
    }

    // The open track plays to its end; the next one starts at 0.
    void FinishTrack()
    {
        stream_.position = stream_.length;
        stream_.positionMs = stream_.lengthMs;
        view_.tick += 1000;
        logic_.Tick();
        // Left at the end, the position would make the next tick finish the newly opened track as
        // well.
        stream_.position = 0;
        stream_.positionMs = 0;
    }

    // The open stream fails; the next one answers as a good one.
    void FailTrack()
    {
        // The copy is taken before Fail overwrites the figures that the next track needs.
        const FakeStream good = stream_;
        stream_.Fail();
        view_.tick += 1000;
        // The third failure in a row comes out of Tick as an exception. The figures must be
        // restored in that case too before the test sees it.
        try {
            logic_.Tick();
        } catch (...) {
            Restore(good);
            throw;
        }
        Restore(good);
    }

    // Copies back the figures alone. Assigning the whole stream would wipe the log entries and the
    // opened URL that the tick has just added.
    void Restore(const FakeStream& good)
    {
        stream_.length = good.length;
        stream_.position = good.position;
        stream_.lengthMs = good.lengthMs;
        stream_.positionMs = good.positionMs;
        stream_.downloaded = good.downloaded;
        stream_.fileSize = good.fileSize;
        stream_.bitrate = good.bitrate;
    }

    // Some audio of the open track has played.
    void PlaySome()
    {
        // The tick must see a position above 0 to know that this track gave sound. Setting it back
        // afterwards keeps the figures ready for the next track.
        stream_.position = 1000;
        stream_.positionMs = 500;
        logic_.Tick();
        stream_.position = 0;
        stream_.positionMs = 0;
    }

    // Collects the images of all rows, so a comparison also catches a picture left behind on an
    // old row.
    std::vector<int> Images() const
    {
        std::vector<int> images;
        for (const FakeView::Row& row : view_.rows)
            images.push_back(row.image);
        return images;
    }

    static constexpr int kIdle = PlayerView::kIdleImage;
    static constexpr int kPlaying = PlayerView::kPlayingImage;
};

TEST_F(PlayOnDecisions, TheEndOfATrackPlaysTheNextRowUntilTheLastThenIdles)
{
    PlayRow(2);
    FinishTrack();
    EXPECT_EQ(state_.PlayingRow, 3);
    EXPECT_EQ(stream_.opened, "http://a/4.mp3");
    EXPECT_EQ(view_.nameText, "D - 4");
    EXPECT_TRUE(state_.IsPlaying);
    EXPECT_TRUE(view_.timerOn);
    EXPECT_TRUE(view_.pauseShown);
    EXPECT_EQ(Images(), (std::vector<int>{kIdle, kIdle, kIdle, kPlaying, kIdle})) << "the picture follows";
    // The old stream is stopped and freed before the next one is opened, and the new stream is
    // given the volume again.
    EXPECT_EQ(std::vector<std::string>(stream_.log.end() - 5, stream_.log.end()),
        (std::vector<std::string>{
            "StopStream", "FreeStream", "OpenUrl http://a/4.mp3", "SetVolume 75", "PlayStream"}));

    FinishTrack();
    EXPECT_EQ(state_.PlayingRow, 4);
    FinishTrack();
    // The last row ends as a track always did: the row keeps its picture.
    ExpectIdle();
    EXPECT_EQ(stream_.opened, "http://a/5.mp3");
    EXPECT_EQ(view_.nameText, "E - 5");
    EXPECT_EQ(Images(), (std::vector<int>{kIdle, kIdle, kIdle, kIdle, kPlaying}));
}

TEST_F(PlayOnDecisions, TurnedOffTheEndOfATrackIdlesAndItCanBeTurnedOnWhileATrackPlays)
{
    logic_.SetPlayOn(false);
    PlayRow(0);
    FinishTrack();
    ExpectIdle();
    EXPECT_EQ(stream_.opened, "http://a/1.mp3");

    PlayRow(0);
    // The setting is read when the track ends, not when it starts, so a change during play already
    // counts for this track.
    logic_.SetPlayOn(true);
    FinishTrack();
    EXPECT_EQ(state_.PlayingRow, 1);
}

TEST_F(PlayOnDecisions, AFailingRowIsSkippedWithItsErrorInTheStatusPanel)
{
    stream_.refused = {"http://a/3.mp3"};
    PlayRow(0);
    FailTrack();
    // A stream that failed after opening has no message of its own, so the status gets a fixed
    // text. A refused opening shows the text of its exception.
    EXPECT_EQ(view_.status, "A - 1" + std::string(w1251<": ошибка потока">));
    EXPECT_EQ(state_.PlayingRow, 1);
    EXPECT_TRUE(state_.IsPlaying);

    // Opening refused: the next row at once.
    FinishTrack();
    EXPECT_EQ(view_.status, "C - 3: Refused http://a/3.mp3");
    // Row 1 ended, row 2 was refused and row 3 opened, all within a single tick.
    EXPECT_EQ(state_.PlayingRow, 3);
    EXPECT_EQ(Images(), (std::vector<int>{kIdle, kIdle, kIdle, kPlaying, kIdle}));

    // A failing last row leaves the panel idle and cleared.
    FinishTrack();
    FailTrack();
    // One failure is not enough to throw. With no row left to try, the panel just becomes idle.
    ExpectIdle();
    EXPECT_EQ(view_.status, "E - 5" + std::string(w1251<": ошибка потока">));
    EXPECT_EQ(view_.nameText, "");
    EXPECT_EQ(Images(), (std::vector<int>(5, kIdle)));
}

TEST_F(PlayOnDecisions, ThreeFailingRowsInARowStopWithOneError)
{
    // Refused rows fail inside the tick that reaches them, while opened streams need one failing
    // tick each. Together they have to make three failures.
    struct Case {
        const char* what;
        std::set<std::string> refused;
        int failingTicks; // streams that fail after opening
        std::string error;
    };
    const std::string streamError = std::string(w1251<": ошибка потока">);
    // The first row plays to its end; play on reaches the second.
    const Case cases[] = {
        {"three streams", {}, 3, "D - 4" + streamError},
        {"a stream and two refused", {"http://a/3.mp3", "http://a/4.mp3"}, 1,
            "D - 4: Refused http://a/4.mp3"},
        {"two refused and a stream", {"http://a/2.mp3", "http://a/3.mp3"}, 1, "D - 4" + streamError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a track behind, so it is stopped before the rows are
        // replaced.
        logic_.Stop();
        SetUp();
        stream_.refused = c.refused;
        PlayRow(0);
        int errors = 0;
        std::string thrown;
        try {
            FinishTrack();
            for (int i = 0; i < c.failingTicks; ++i)
                FailTrack();
        } catch (const std::runtime_error& e) {
            // Counting shows that the exception really came. Without it the texts would be
            // compared but a missing throw would be harder to see.
            ++errors;
            thrown = e.what();
        }
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(thrown, c.error);
        EXPECT_EQ(view_.status, c.error);
        ExpectIdle();
        EXPECT_EQ(view_.nameText, "");
        // Names the last stream that did open. When row 3 is refused, that is still row 1.
        EXPECT_EQ(stream_.opened, c.refused.contains("http://a/4.mp3") ? "http://a/2.mp3" : "http://a/4.mp3");
    }
}

TEST_F(PlayOnDecisions, AudioBetweenFailingRowsStartsTheCountAgain)
{
    // Rows 0 and 1 fail, then row 2 gives sound before it fails. If the count went on, that
    // failure would already be the third and would throw. Instead rows 2, 3 and 4 make the three.
    PlayRow(0);
    FailTrack();
    FailTrack();
    PlaySome(); // row 2 plays
    FailTrack();
    FailTrack();
    EXPECT_EQ(state_.PlayingRow, 4);
    EXPECT_TRUE(state_.IsPlaying);
    EXPECT_THROW(FailTrack(), std::runtime_error) << "the third in a row";
}

TEST_F(PlayOnDecisions, NextAndPreviousMoveByARowAndPreviousLaterStartsTheTrackAgain)
{
    struct Case {
        const char* what;
        int row;
        bool paused;
        std::int64_t positionMs;
        bool next; // or previous
        int playingRow; // after; -1 idle
        bool restarted;
    };
    // The limit is 3,000 ms: at 2,999 previous goes back a row, at 3,000 it starts the track
    // again. The first row has none before it, so it starts again even when early. A paused panel
    // stays paused on the new row.
    const Case cases[] = {
        {"next", 1, false, 50'000, true, 2, false},
        {"next while paused", 1, true, 50'000, true, 2, false},
        {"next at the last row", 4, false, 1'000, true, 4, false},
        {"previous early", 2, false, 2'999, false, 1, false},
        {"previous late", 2, false, 3'000, false, 2, true},
        {"previous late while paused", 2, true, 60'000, false, 2, true},
        {"previous early while paused", 2, true, 1'000, false, 1, false},
        {"previous early at the first row", 0, false, 500, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayRow(c.row);
        if (c.paused)
            logic_.Pause();
        stream_.positionMs = c.positionMs;
        // Cleared so that the first entry is the first thing that Next or Previous does.
        stream_.log.clear();
        const std::uint64_t opened = state_.OpenedTracks;
        c.next ? logic_.Next() : logic_.Previous();
        EXPECT_EQ(state_.PlayingRow, c.playingRow);
        EXPECT_EQ(state_.IsPlaying, !c.paused);
        EXPECT_EQ(state_.IsPaused, c.paused);
        EXPECT_EQ(view_.pauseShown, !c.paused);
        EXPECT_EQ(view_.rows[static_cast<std::size_t>(c.playingRow)].image,
            c.paused ? PlayerView::kPausedImage : kPlaying);
        const bool moved = c.playingRow != c.row;
        // The counter rises by one with a newly opened track. Starting the same track again is a
        // seek and leaves it alone.
        EXPECT_EQ(state_.OpenedTracks, opened + (moved ? 1 : 0));
        if (moved) {
            EXPECT_EQ(view_.rows[static_cast<std::size_t>(c.row)].image, kIdle);
        }
        // A restart begins with a seek to 0 in the open stream, while a move to another row begins
        // with some other operation.
        const bool seeked = !stream_.log.empty() && stream_.log.front() == "SetPosition 0";
        EXPECT_EQ(seeked, c.restarted);
        logic_.Stop();
        stream_.positionMs = 0;
    }
}

TEST_F(PlayOnDecisions, NextAndPreviousAreThereOnlyWhereTheyChangeTheTrack)
{
    struct Case {
        const char* what;
        int row; // -1: idle
        bool canNext;
        bool canPrevious;
    };
    // Both answers are about changing the row. At the first row CanGoPrevious is false, although
    // Previous still starts that track again.
    const Case cases[] = {
        {"idle", -1, false, false},
        {"first row", 0, true, false},
        {"middle row", 2, true, true},
        {"last row", 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logic_.Stop();
        if (c.row >= 0)
            PlayRow(c.row);
        EXPECT_EQ(logic_.CanGoNext(), c.canNext);
        EXPECT_EQ(logic_.CanGoPrevious(), c.canPrevious);
    }
    logic_.Stop();
    stream_.log.clear();
    logic_.Next();
    logic_.Previous();
    EXPECT_TRUE(stream_.log.empty()) << "nothing open, nothing to move from";
    ExpectIdle();
}

TEST_F(PlayOnDecisions, NextSkipsFailingRowsOnwardsAndPreviousBackwards)
{
    stream_.refused = {"http://a/3.mp3"};
    PlayRow(1);
    // Row 2 is refused in both directions: next goes from 1 over it to 3, previous from 3 over it
    // back to 1. The position is 0, so previous moves instead of restarting.
    logic_.Next();
    EXPECT_EQ(state_.PlayingRow, 3);
    logic_.Previous();
    EXPECT_EQ(state_.PlayingRow, 1);
    // A stream that fails after a previous: the row before it.
    FailTrack();
    // The direction is remembered after the move, so a failure at a later tick goes on backwards
    // and does not return to row 3.
    EXPECT_EQ(state_.PlayingRow, 0);
}

TEST_F(PlayOnDecisions, APointedRowPlaysFromAnyStateAndAFailingOneIsAnError)
{
    PlayRow(1);
    logic_.Pause();
    // Unlike Play, this call neither resumes the paused row nor looks at the selection.
    logic_.PlayRow(urls_, 3);
    EXPECT_EQ(state_.PlayingRow, 3);
    EXPECT_TRUE(state_.IsPlaying);
    EXPECT_EQ(Images(), (std::vector<int>{kIdle, kIdle, kIdle, kPlaying, kIdle}));
    EXPECT_EQ(view_.nameText, "D - 4");

    stream_.refused = {"http://a/1.mp3"};
    // A row chosen directly is not skipped when it fails: the error goes to the caller. The track
    // that was playing is already closed by then, so its row loses its picture too.
    EXPECT_THROW(logic_.PlayRow(urls_, 0), std::runtime_error);
    ExpectIdle();
    EXPECT_EQ(Images(), (std::vector<int>(5, kIdle)));

    stream_.log.clear();
    // Rows just outside the list on both sides are ignored without touching the stream.
    logic_.PlayRow(urls_, -1);
    logic_.PlayRow(urls_, 5);
    EXPECT_TRUE(stream_.log.empty());
}

TEST_F(PlayOnDecisions, AfterTheRowsAreReplacedTheNewListsFirstRowComesNext)
{
    struct Case {
        const char* what;
        std::function<void(PlayerPanelLogic&)> step;
    };
    // Three ways to leave the current track, which must all lead to row 0 of the new list.
    const Case cases[] = {
        {"the end", [this](PlayerPanelLogic&) { FinishTrack(); }},
        {"next", [](PlayerPanelLogic& logic) { logic.Next(); }},
        {"previous, however late",
            [this](PlayerPanelLogic& logic) {
                // Within an unchanged list this position would start the track again. After the
                // rows are replaced it must not matter.
                stream_.positionMs = 60'000;
                logic.Previous();
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left four rows, so the five are put back first.
        SetUp();
        // Row 3 exists in both the old list and the new one, so a row number kept by mistake would
        // not be caught by a range check.
        PlayRow(3);
        // A search: new rows, the track plays on.
        view_.rows = {{"X", "1"}, {"Y", "2"}, {"Z", "3"}, {"W", "4"}};
        // The new URLs are not handed to the logic again, yet it opens one of them below. It
        // refers to the list given to Play, so that list must live as long as a track may follow.
        urls_ = {"http://b/1.mp3", "http://b/2.mp3", "http://b/3.mp3", "http://b/4.mp3"};
        logic_.RowsReplaced();
        EXPECT_TRUE(state_.IsPlaying);
        EXPECT_TRUE(logic_.CanGoNext());
        EXPECT_TRUE(logic_.CanGoPrevious());
        c.step(logic_);
        EXPECT_EQ(state_.PlayingRow, 0);
        EXPECT_EQ(stream_.opened, "http://b/1.mp3");
        // The old track still had number 3 when the rows changed. Closing it must not paint or
        // count on the row that has that number now.
        EXPECT_EQ(view_.rows[3].image, kIdle) << "the new row 3 is not the old one";
        FinishTrack();
        EXPECT_EQ(state_.PlayingRow, 1) << "then on through the new list";
        logic_.Stop();
    }

    // No new rows at all: the end of the track is the end.
    PlayRow(3);
    view_.rows.clear();
    urls_.clear();
    logic_.RowsReplaced();
    // With no rows there is nothing to move to, in contrast to the new list above where both
    // directions led to row 0.
    EXPECT_FALSE(logic_.CanGoNext());
    EXPECT_FALSE(logic_.CanGoPrevious());
    FinishTrack();
    ExpectIdle();
}

TEST(PlayerSettings, PlayOnComesFromSectionPlayerAndIsOnUnlessItIsZero)
{
    // The process id keeps test processes running at the same time from writing to one file.
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("brelisko-play-on-" + std::to_string(getpid()) + ".ini");
    // Nothing but a 0 in the player section turns it off. Another number, a word, an empty value
    // or the key in another section leaves it on.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"[player]\nPlayOn=0\n", false},
        {"[player]\nPlayOn=1\n", true},
        {"[player]\nPlayOn=2\n", true},
        {"[player]\nPlayOn=off\n", true},
        {"[player]\nPlayOn=\n", true},
        {"[site]\nPlayOn=0\n", true},
    };
    for (const auto& [text, on] : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(LoadPlayOn(file), on) << text;
    }
    std::filesystem::remove(file);
}

TEST(TrackName, IsCutAfter27Characters)
{
    struct Case {
        std::string performer, title, shown;
    };
    // 12 + 3 + 12 = 27 characters still fit. With 28, the first 27 stay and " ..." follows. In the
    // Cyrillic name the cut falls after a space, which gives two spaces before the dots; the code
    // page has one byte for each letter, so the limit counts letters there too.
    const Case cases[] = {
        {"Twelve chars", "Twelve chars", "Twelve chars - Twelve chars"}, // 27
        {"Twelve chars", "Thirteen char", "Twelve chars - Thirteen cha ..."}, // 28
        {"", "", " - "},
        {std::string(w1251<"Сплин">), std::string(w1251<"Выхода нет, совсем нет">),
            std::string(w1251<"Сплин - Выхода нет, совсем  ...">)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackName(c.performer, c.title), c.shown);
        // 27 characters and the four of " ..." make the longest possible result, 31.
        EXPECT_LE(TrackName(c.performer, c.title).size(), 31u);
    }
}

} // namespace
} // namespace brelisko::testing
