// A site request in the running program, against a demo site that answers
// its search pages late or never: the window paints, the timers tick and a
// download moves while the request runs, the user's input does nothing
// meanwhile, a stalled host ends in the error box within its limit, and the
// program may be told to end mid-request.

#include "ProgramFixture.h"

#include "EventLoop.h"
#include "GroupsFriendsTab.h"
#include "ListView.h"
#include "MultipartHttpDownloader.h"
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

TEST_F(SlowSearch, TheProgramToldToEndDuringASearchEndsOnceTheSearchHasEnded)
{
    // The window system's close button is held back with the rest of the
    // input; a close sent straight to the window runs at once, and the
    // window's close has the application end while the request still runs.
    const QObject scope; // takes the timers below with it
    bool searched = false;
    bool closedMidSearch = false;
    QTimer::singleShot(0, &scope, [&] {
        StartSearch(QStringLiteral("кино"));
        searched = true;
    });
    QTimer::singleShot(500, &scope, [&] {
        closedMidSearch = !searched;
        main_->close();
    });
    bool timedOut = false;
    QTimer::singleShot(60000, &scope, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(closedMidSearch);
    EXPECT_TRUE(searched);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_GT(main_->TabSheet1->lvAudio->RowCount(), 0) << "the search's page still arrived";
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

    // Another page of the same host still answers.
    GroupsFriendsTab& tab = *main_->TabSheet4;
    main_->PageControl1->setCurrentWidget(&tab);
    ListView& groups = *tab.lvGroups;
    groups.setCurrentItem(groups.topLevelItem(1));
    QTest::mouseDClick(
        groups.viewport(), Qt::LeftButton, {}, groups.visualItemRect(groups.topLevelItem(1)).center());
    EXPECT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_GT(main_->TabSheet1->lvAudio->RowCount(), 0);
    EXPECT_EQ(main_->PageControl1->currentWidget(), main_->TabSheet1);
}

} // namespace
} // namespace brelisko::testing
