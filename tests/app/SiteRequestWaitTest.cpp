// SPDX-License-Identifier: GPL-3.0-or-later

// A site request in the running program, against a demo site that answers
// its search pages late, never, or a byte at a time: the window paints, the
// timers tick and a download moves while the request runs, the user's input
// does nothing, then or later, but Escape and the close button cancel the
// request, a stalled host ends in the error box within its limit, and the
// list keeps its rows and their URLs whenever a request gives no page.

#include "ProgramFixture.h"

#include "EventLoop.h"
#include "GroupsFriendsTab.h"
#include "ListView.h"
#include "MultipartHttpDownloader.h"
#include "PlayerPanel.h"
#include "SearchTab.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace brelisko::testing {
namespace {

using namespace std::chrono_literals;

class SiteRequestTest : public ProgramTest {
protected:
    void StartSearch(const QString& text)
    {
        main_->TabSheet1->search_edit->setText(text);
        QTest::keyClick(main_->TabSheet1->search_edit, Qt::Key_Return);
    }

    // Lists a group's audio on the search tab (a page the tests leave fast).
    void OpenGroup(int row)
    {
        ListView& groups = *main_->TabSheet4->lvGroups;
        main_->PageControl1->setCurrentWidget(main_->TabSheet4);
        groups.setCurrentItem(groups.topLevelItem(row));
        QTest::mouseDClick(
            groups.viewport(), Qt::LeftButton, {}, groups.visualItemRect(groups.topLevelItem(row)).center());
        ASSERT_GT(main_->TabSheet1->lvAudio->RowCount(), 3);
    }

    // The rows of the result list and their URLs, as the user would play or
    // download them.
    std::vector<std::pair<std::string, std::string>> Rows() const
    {
        std::vector<std::pair<std::string, std::string>> rows;
        const ListView& list = *main_->TabSheet1->lvAudio;
        for (int row = 0; row < list.RowCount(); ++row)
            rows.emplace_back(list.Caption(row) + " - " + list.SubItem(row, 0),
                row < std::ssize(main_->State().RowUrls)
                    ? main_->State().RowUrls[static_cast<std::size_t>(row)]
                    : "<no URL>");
        return rows;
    }

    QString PanelText() const { return main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(); }
};

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class SlowSearch : public SiteRequestTest {
protected:
    std::vector<std::string> SiteSwitches() const override { return {"--delay-page", "/gsearch.php=2000"}; }

    void SetUp() override
    {
        SiteRequestTest::SetUp();
        SignInAsDemo();
    }
};

TEST_F(SlowSearch, TheWindowPaintsTimersTickAndADownloadMovesWhileNoInputIsTaken)
{
    // A download that lasts well beyond the search, on the UI thread's loop
    // as the downloads tab runs its own.
    QTemporaryDir folder;
    TMultipartHttpDownloader download;
    download.URL = site_->StorageUrl(3, "/fault/rate=100000/bytes/4000000.bin");
    auto file = std::make_unique<QFile>(folder.filePath(QStringLiteral("slow.bin")));
    ASSERT_TRUE(file->open(QIODevice::ReadWrite | QIODevice::Truncate));
    download.FileStream = std::move(file);
    download.SetStateFileName(folder.filePath(QStringLiteral("slow.bin.stat")).toStdString());
    download.Start();
    ASSERT_TRUE(RunUntil([&] { return download.ReceivedCount > 0; }));

    auto* counter = new QLabel(main_.get());
    counter->setGeometry(700, 0, 100, 20);
    counter->show();
    const PaintCounter painted(*counter);

    struct Sample {
        int ticks;
        std::int64_t received;
        int paints;
        bool busyCursor;
    };
    std::vector<Sample> during;
    bool searching = false;
    int ticks = 0;
    SearchTab& search = *main_->TabSheet1;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        counter->setText(QString::number(++ticks));
        if (!searching)
            return;
        const QCursor* cursor = QApplication::overrideCursor();
        during.push_back({ticks, download.ReceivedCount, painted.paints,
            cursor != nullptr && cursor->shape() == Qt::WaitCursor});
        if (during.size() != 2)
            return;
        // Each would start another search or change what the search fills.
        QTest::mouseClick(search.btNextPage, Qt::LeftButton);
        QTest::keyClick(search.search_edit, Qt::Key_Return);
        QTest::keyClicks(search.search_edit, QStringLiteral("x"));
        QTabBar* tabs = main_->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    });
    ticker.start();
    ClearSiteLog();

    searching = true;
    StartSearch(QStringLiteral("кино"));
    searching = false;

    ASSERT_GE(during.size(), 3u) << "timers ran during the search";
    EXPECT_GT(during.back().ticks, during.front().ticks);
    EXPECT_GT(during.back().paints, during.front().paints) << "the window painted";
    EXPECT_GT(during.back().received, during.front().received) << "the download moved";
    for (const Sample& sample : during)
        EXPECT_TRUE(sample.busyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_GT(search.lvAudio->RowCount(), 0) << "the handler went on with the page";
    EXPECT_EQ(std::ssize(main_->State().RowUrls), search.lvAudio->RowCount());
    EXPECT_EQ(SearchOffsets(), std::vector<std::string>{"000"}) << "no other search was made";
    EXPECT_EQ(main_->State().PageNumber, 0);
    EXPECT_EQ(search.search_edit->text(), QStringLiteral("кино"));
    EXPECT_EQ(main_->PageControl1->currentWidget(), &search);
    EXPECT_TRUE(boxes_->Seen().empty());
}

// What the user does while a search runs, as the window system delivers it:
// none of it acts, then or afterwards on the new results.
TEST_F(SlowSearch, InputDuringARequestIsDroppedNotActedOnLater)
{
    OpenGroup(1);
    SearchTab& search = *main_->TabSheet1;
    main_->PageControl1->setCurrentWidget(&search);
    ListView& rows = *search.lvAudio;
    rows.clearSelection();
    const QObject scope;
    QTimer::singleShot(500, &scope, [&] {
        // A click on row 3, a tick on row 1, Enter in the search box and a
        // click on the next page's button.
        WindowSystemClick(rows.viewport(), rows.visualItemRect(rows.topLevelItem(3)).center());
        const QRect first = rows.visualItemRect(rows.topLevelItem(1));
        WindowSystemClick(rows.viewport(), QPoint(first.left() + 10, first.center().y()));
        WindowSystemKey(search.search_edit, Qt::Key_Return);
        WindowSystemClick(search.btNextPage, search.btNextPage->rect().center());
    });
    ClearSiteLog();
    StartSearch(QStringLiteral("кино"));
    ASSERT_GT(rows.RowCount(), 3);
    QTest::qWait(300); // whatever was held back would act now

    EXPECT_EQ(rows.SelectedRow(), -1) << "the click on row 3 was dropped";
    for (int row = 0; row < rows.RowCount(); ++row)
        EXPECT_FALSE(rows.IsChecked(row)) << row;
    EXPECT_EQ(SearchOffsets(), std::vector<std::string>{"000"}) << "no other search was made";
    EXPECT_EQ(main_->State().PageNumber, 0);
    EXPECT_TRUE(boxes_->Seen().empty());
}

// The close button during a search cancels it and ends the program within
// a second or two, without waiting for the page.
class TricklingSearch : public SiteRequestTest {
protected:
    std::vector<std::string> SiteSwitches() const override { return {"--trickle-page", "/gsearch.php"}; }

    void SetUp() override
    {
        SiteRequestTest::SetUp();
        SignInAsDemo();
    }
};

TEST_F(TricklingSearch, EscapeCancelsTheRequestAndLeavesTheListAsItWas)
{
    OpenGroup(1);
    const auto before = Rows();
    SearchTab& search = *main_->TabSheet1;
    main_->PageControl1->setCurrentWidget(&search);
    const QObject scope;
    std::chrono::steady_clock::time_point escaped;
    QTimer::singleShot(1500, &scope, [&] {
        escaped = std::chrono::steady_clock::now();
        WindowSystemKey(search.search_edit, Qt::Key_Escape);
    });
    const auto started = std::chrono::steady_clock::now();
    StartSearch(QStringLiteral("кино"));
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_GT(ended - started, 1s) << "a trickling page neither ends nor stalls";
    EXPECT_LT(ended - escaped, 1s + 500ms) << "the request ends within a second";

    EXPECT_TRUE(boxes_->Seen().empty()) << "a cancel is no error";
    EXPECT_EQ(PanelText(), QStringLiteral(" Запрос к сайту отменён"));
    EXPECT_EQ(Rows(), before) << "the rows and their URLs stay together";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next click acts at once.
    ListView& rows = *search.lvAudio;
    WindowSystemClick(rows.viewport(), rows.visualItemRect(rows.topLevelItem(2)).center());
    QTest::qWait(100);
    EXPECT_EQ(rows.SelectedRow(), 2);
}

TEST_F(TricklingSearch, TheCloseButtonCancelsTheRequestAndEndsTheProgram)
{
    OpenGroup(1);
    const auto before = Rows();
    const QObject scope;
    bool searched = false;
    std::chrono::steady_clock::time_point closed;
    QTimer::singleShot(0, &scope, [&] {
        StartSearch(QStringLiteral("кино"));
        searched = true;
    });
    QTimer::singleShot(1000, &scope, [&] {
        closed = std::chrono::steady_clock::now();
        WindowSystemClose(*main_);
    });
    bool timedOut = false;
    QTimer::singleShot(30000, &scope, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s) << "the program does not wait for the page";
    EXPECT_TRUE(searched);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(boxes_->Seen().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

class StalledSearch : public SiteRequestTest {
protected:
    std::vector<std::string> SiteSwitches() const override { return {"--stall-page", "/gsearch.php"}; }

    void SetUp() override
    {
        SiteRequestTest::SetUp();
        WriteSettings("", "", "StallTimeout=1\n");
        SignInAsDemo();
    }
};

TEST_F(StalledSearch, EndsInTheErrorBoxWithinTheLimitAndTheProgramGoesOn)
{
    const auto started = std::chrono::steady_clock::now();
    StartSearch(QStringLiteral("кино"));
    // The limit, and a generous margin for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s + 15s);

    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].title, "Brelisko");
    EXPECT_EQ(boxes_->Seen()[0].icon, QMessageBox::Critical);
    EXPECT_NE(boxes_->Seen()[0].text.find("too slow"), std::string::npos)
        << "libcurl's text: " << boxes_->Seen()[0].text;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(main_->TabSheet1->lvAudio->RowCount(), 0);
    boxes_->Forget();

    // Another page of the same host still answers.
    GroupsFriendsTab& tab = *main_->TabSheet4;
    main_->PageControl1->setCurrentWidget(&tab);
    ListView& groups = *tab.lvGroups;
    groups.setCurrentItem(groups.topLevelItem(1));
    QTest::mouseDClick(
        groups.viewport(), Qt::LeftButton, {}, groups.visualItemRect(groups.topLevelItem(1)).center());
    EXPECT_TRUE(boxes_->Seen().empty());
    EXPECT_GT(main_->TabSheet1->lvAudio->RowCount(), 0);
    EXPECT_EQ(main_->PageControl1->currentWidget(), main_->TabSheet1);

    // A search that fails leaves those rows playable: each with its URL.
    const auto before = Rows();
    StartSearch(QStringLiteral("кино"));
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(Rows(), before);
    ClearSiteLog();
    ListView& rows = *main_->TabSheet1->lvAudio;
    rows.setCurrentItem(rows.topLevelItem(2));
    QTest::mouseClick(main_->TabSheet1->player_panel->playImg, Qt::LeftButton);
    EXPECT_EQ(boxes_->Seen().size(), 1u) << "no List index out of bounds";
    const std::string url = main_->State().RowUrls[2];
    const std::string path = url.substr(url.find('/', url.find("//") + 2));
    ASSERT_TRUE(RunUntil([&] {
        for (const nlohmann::json& entry : SiteLog()) {
            if (entry["path"] == path)
                return true;
        }
        return false;
    })) << "the track's MP3 was asked for";
    QTest::mouseClick(main_->TabSheet1->player_panel->btStop, Qt::LeftButton);
}

} // namespace
} // namespace brelisko::testing
