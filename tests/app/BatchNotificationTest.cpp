// SPDX-License-Identifier: GPL-3.0-or-later

// The desktop notification of a finished batch of downloads, received by a
// notification service of the test's own on the private session bus (a
// second connection of the test process), with the demo site's tracks
// downloaded for real; and the notification's texts.

#include "ProgramFixture.h"

#include "BatchNotification.h"
#include "DownloadActions.h"
#include "DownloadsTab.h"
#include "EventLoop.h"
#include "ListView.h"
#include "QtText.h"
#include "SearchTab.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

namespace brelisko::testing {

// The desktop's notification service, as far as the program uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received {
        QString appName;
        QString icon;
        QString summary;
        QString body;
    };
    std::vector<Received> received;

public Q_SLOTS:
    // QtDBus finds this slot by its name and argument types, so the unnamed parameters must stay
    // although nothing reads them. The answer is the notification's id; counting after the push
    // makes the first one 1, as an id of 0 is not valid.
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
        const QString& body, const QStringList&, const QVariantMap&, int)
    {
        received.push_back({appName, icon, summary, body});
        return static_cast<uint>(received.size());
    }
    // Besides answering the program, this gives SyncWithService a call that leaves `received` as
    // it is.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kServiceConnection = QStringLiteral("notification-service");

class BatchNotificationTest : public ProgramTest {
protected:
    // The service has its name on the bus before SignInAsDemo makes the program's window, so the
    // program finds it from the start.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        // connectToBus hands back an existing connection if the name is already taken, so TearDown
        // has to give the name up for the next test.
        service_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kServiceConnection);
        ASSERT_TRUE(service_.isConnected());
        ASSERT_TRUE(service_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications_,
            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_.registerService(kNotifications));
        SignInAsDemo();
        search_ = main_->TabSheet1;
        search_->search_edit->setText(QStringLiteral("a"));
        QTest::keyClick(search_->search_edit, Qt::Key_Return);
        ASSERT_GT(search_->lvAudio->RowCount(), 10);
        // The folder goes straight into the program's state; the folder dialog has its own tests
        // with the downloads tab.
        main_->State().DownloadFolder = folder_.path().toStdString();
    }

    void TearDown() override
    {
        // The program's side is torn down first, while the service can still answer it.
        ProgramTest::TearDown();
        QDBusConnection::disconnectFromBus(kServiceConnection);
    }

    // Ticks the first `count` rows lasting "0:03", the demo site's shortest,
    // that make files of different names.
    void Tick(int count)
    {
        ListView& rows = *search_->lvAudio;
        std::set<std::string> names;
        for (int row = 0; row < rows.RowCount(); ++row) {
            const std::string name = rows.Caption(row) + " - " + rows.SubItem(row, 0);
            // The insert stands last, so only a row that passes the other checks claims its name.
            // Names with "/" are left out because the saved file would be called something else.
            const bool tick = count > 0 && rows.SubItem(row, 1) == "0:03"
                && name.find('/') == std::string::npos && names.insert(name).second;
            // Rows that do not qualify are unticked, which clears the ticks of an earlier batch;
            // Tick(0) leaves nothing ticked.
            rows.SetChecked(row, tick);
            count -= tick ? 1 : 0;
        }
        // Anything left over means that the search gave too few rows of this kind for the test to
        // mean what it says.
        ASSERT_EQ(count, 0);
    }

    void RunBatch(const QString& ended = QStringLiteral(" Все загрузки завершены"))
    {
        main_->ActionManager1.acStartAllDownloads->trigger();
        // Timer1 runs as long as the batch does, so its stop is the sign that the last task has
        // ended, whether saved, failed or aborted.
        ASSERT_TRUE(RunUntil([&] { return !main_->Timer1->isActive(); }, 30'000));
        ASSERT_EQ(main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(), ended);
    }

    // A call from the program's own connection to the service: its answer
    // comes after the service has taken whatever the program sent it before.
    void SyncWithService()
    {
        // The call must not block: the service lives in this same thread and answers only while
        // RunUntil lets events through.
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                kNotifications, QStringLiteral("GetCapabilities")));
        ASSERT_TRUE(RunUntil([&] { return pending.isFinished(); }));
        ASSERT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage);
        // Delivers what is still posted to objects of this thread, so that a Notify already taken
        // from the bus reaches `received` before the caller counts.
        QCoreApplication::sendPostedEvents();
    }

    // Makes the main window the active window, or another window of the
    // test's.
    void Activate(bool mainWindow)
    {
        QWidget* window = mainWindow ? static_cast<QWidget*>(main_.get()) : &elsewhere_;
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Checked in both directions: with elsewhere_ in front, the main window must really have
        // lost its active state, or the notification would be held back.
        ASSERT_EQ(main_->isActiveWindow(), mainWindow);
    }

    QTemporaryDir folder_;
    // QDBusConnection has no default constructor; SetUp replaces this placeholder with the real
    // connection.
    QDBusConnection service_{QString()};
    FakeNotifications notifications_;
    QWidget elsewhere_;
    SearchTab* search_ = nullptr;
};

TEST_F(BatchNotificationTest, AFinishedBatchIsToldOnceWhileTheWindowIsNotActive)
{
    struct Case {
        const char* what;
        bool mainWindowActive;
        int ticked;
        int notifications;
    };
    // The order matters: the last case shows that neither a silent batch nor an empty one keeps
    // the next from being told.
    const Case cases[] = {
        {"the user looks at another window", false, 2, 1},
        {"the user looks at the main window", true, 2, 0},
        {"a batch with nothing ticked", false, 0, 0},
        {"the next batch is told again", false, 1, 1},
    };
    for (const Case& c : cases) {
        notifications_.received.clear();
        Tick(c.ticked);
        // The window is put in its state before the batch starts and stays so until the batch
        // ends, when the program decides whether to notify.
        Activate(c.mainWindowActive);
        RunBatch();
        SyncWithService();
        // The sync before this makes a count of 0 meaningful: a notification still on its way
        // would have arrived by now.
        ASSERT_EQ(static_cast<int>(notifications_.received.size()), c.notifications) << c.what;
        if (c.notifications == 0)
            continue;
        const FakeNotifications::Received& told = notifications_.received[0];
        EXPECT_EQ(told.appName, QStringLiteral("Brelisko")) << c.what;
        EXPECT_EQ(told.icon, QStringLiteral("brelisko")) << c.what;
        EXPECT_EQ(told.summary, QStringLiteral("Все загрузки завершены")) << c.what;
        // The folder is filled in last, so a "%1" in its name could not be taken for a marker.
        EXPECT_EQ(told.body,
            QStringLiteral("Сохранено файлов: %1\nПапка: %2")
                .arg(c.ticked)
                .arg(QDir::cleanPath(folder_.path())))
            << c.what;
    }
}

// A batch with a task that fails and one the user aborts still ends, and is
// told with what was not saved.
TEST_F(BatchNotificationTest, ABatchWithFailedAndAbortedTasksEndsAndIsTold)
{
    // Three ticked rows become tasks 0, 1 and 2 in row order: the first is saved, the second
    // fails, the third is aborted.
    Tick(3);
    // Pointers into RowUrls, valid only while no row is added or removed.
    std::vector<std::string*> urls;
    for (int row = 0; row < search_->lvAudio->RowCount(); ++row) {
        if (search_->lvAudio->IsChecked(row))
            urls.push_back(&main_->State().RowUrls[static_cast<std::size_t>(row)]);
    }
    const auto fault = [](std::string& url, const std::string& switches) {
        url.insert(url.find('/', url.find("//") + 2), "/fault/" + switches);
    };
    fault(*urls[1], "rangestatus=410"); // expired once the parts ask
    fault(*urls[2], "rate=20000");
    Activate(false);
    main_->ActionManager1.acStartAllDownloads->trigger();
    // Waits for the first bytes, so that the abort meets a transfer in progress.
    ASSERT_TRUE(RunUntil([&] { return main_->TabSheet2->Tasks().Downloader(2).ReceivedCount > 0; }));
    main_->TabSheet2->Tasks().AbortTask(2);
    ASSERT_TRUE(RunUntil([&] { return !main_->Timer1->isActive(); }, 30'000));
    EXPECT_EQ(main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(),
        QStringLiteral(" Готово: 1, с ошибкой: 1, прервано: 1"));
    EXPECT_EQ(main_->TabSheet2->Tasks().TaskStatus(1), "Error 410");
    SyncWithService();
    ASSERT_EQ(notifications_.received.size(), 1u);
    EXPECT_EQ(notifications_.received[0].body,
        QStringLiteral("Сохранено файлов: 1\nПапка: %1\nНе загружено из-за ошибки: 1\nПрервано: 1")
            .arg(QDir::cleanPath(folder_.path())));
}

TEST(BatchNotification, TheTextSaysWhatWasSavedWhereAndWhatWasNot)
{
    struct Case {
        BatchOutcome outcome;
        QString folder;
        QString body;
    };
    // An outcome lists saved, failed and aborted in that order. The saved count is shown even when
    // it is 0, the other two only when they are not: {0, 0, 4} has no line about errors.
    const Case cases[] = {
        {{3, 0, 0}, QStringLiteral("/home/u/Музыка"),
            QStringLiteral("Сохранено файлов: 3\nПапка: /home/u/Музыка")},
        {{1, 2, 1}, QStringLiteral("/tmp"),
            QStringLiteral("Сохранено файлов: 1\nПапка: /tmp\nНе загружено из-за ошибки: 2\nПрервано: 1")},
        {{0, 0, 4}, QStringLiteral("/tmp"), QStringLiteral("Сохранено файлов: 0\nПапка: /tmp\nПрервано: 4")},
        // The body may be read as markup.
        {{1, 0, 0}, QStringLiteral("/home/u/Rock & <Roll>"),
            QStringLiteral("Сохранено файлов: 1\nПапка: /home/u/Rock &amp; &lt;Roll&gt;")},
    };
    for (const Case& c : cases) {
        const DesktopNotice notice = BatchEndNotice(c.outcome, c.folder);
        EXPECT_EQ(notice.summary, QStringLiteral("Все загрузки завершены"));
        EXPECT_EQ(notice.body, c.body);
    }

    // An empty folder setting means the current directory, and a trailing "/" is dropped from what
    // is shown.
    EXPECT_EQ(ShownFolder(""), QDir::cleanPath(QDir::currentPath()));
    EXPECT_EQ(ShownFolder("/home/u/Музыка/"), QStringLiteral("/home/u/Музыка"));
    EXPECT_EQ(ShownFolder("/home/u/Música"), QStringLiteral("/home/u/Música"));

    struct Rule {
        BatchOutcome outcome;
        bool windowActive;
        bool notify;
    };
    // One task of any outcome is enough to notify, but only while the window is inactive; a batch
    // without tasks stays silent.
    const Rule rules[] = {{{1, 0, 0}, false, true}, {{1, 0, 0}, true, false}, {{0, 1, 0}, false, true},
        {{0, 0, 1}, false, true}, {{0, 0, 0}, false, false}};
    for (const Rule& r : rules)
        EXPECT_EQ(ShouldNotify(r.outcome, r.windowActive), r.notify)
            << r.outcome.saved << r.outcome.failed << r.outcome.aborted << r.windowActive;
}

} // namespace
} // namespace brelisko::testing

#include "BatchNotificationTest.moc"
