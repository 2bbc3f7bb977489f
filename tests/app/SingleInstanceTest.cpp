// SPDX-License-Identifier: GPL-3.0-or-later

// One running copy per user session: the built program started twice on a
// private session bus and without one, Qt's options reaching Qt in every
// form, and a running copy coming forward when asked.

#include "SingleInstance.h"
#include "BringToFront.h"
#include "EventLoop.h"
#include "ProgramFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>

namespace brelisko {
namespace {

using testing::RunUntil;

const QString kAppId = QStringLiteral("io.github.brelisko.Brelisko");
// Generous: a start on a busy 2-core machine; the test fails, not hangs.
constexpr int kStartMs = 60000;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's folders of the test's own, and the built program started in them.
class ProgramStarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run through with-private-keyring";
    }

    void TearDown() override
    {
        for (auto& program : programs_) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(kStartMs);
            }
        }
    }

    QString StateDir() const { return home_.path() + QStringLiteral("/state/brelisko"); }
    QString ListFile() const { return StateDir() + QStringLiteral("/downloads.list"); }

    QProcessEnvironment Environment(bool withBus) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + QStringLiteral("/state"));
        if (!withBus) {
            // Nowhere to find a bus: no address, no runtime folder's socket,
            // no X server to launch one for.
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path() + QStringLiteral("/runtime"));
        }
        return env;
    }

    QProcess& Start(const QProcessEnvironment& env, const QStringList& args = {})
    {
        programs_.push_back(std::make_unique<QProcess>());
        QProcess& program = *programs_.back();
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BRELISKO_PROGRAM), args);
        EXPECT_TRUE(program.waitForStarted(kStartMs));
        return program;
    }

    // Until the program owns the bus name; false when it ended first.
    static bool WaitForName(QProcess& program)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool registered = false;
        QDBusServiceWatcher watcher(kAppId, bus, QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(
            &watcher, &QDBusServiceWatcher::serviceRegistered, [&registered] { registered = true; });
        registered = bus.interface()->isServiceRegistered(kAppId);
        RunUntil([&] { return registered || program.state() == QProcess::NotRunning; }, kStartMs);
        return registered && program.state() == QProcess::Running;
    }

    // Until the program has ended; false when it runs on.
    static bool WaitForEnd(QProcess& program)
    {
        return RunUntil([&] { return program.state() == QProcess::NotRunning; }, kStartMs);
    }

    static bool EndsWithZero(QProcess& program)
    {
        if (!WaitForEnd(program))
            return false;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    static void Terminate(QProcess& program) { ::kill(static_cast<pid_t>(program.processId()), SIGTERM); }

    QTemporaryDir home_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

// Copy B, started while copy A runs with paused work, must not become a
// second owner of the list: it hands over and ends, and A's paused task
// outlives both starts and A's own end.
TEST_F(ProgramStarts, ASecondStartHandsOverAndThePausedTaskSurvives)
{
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    const QString track = downloads.path() + QStringLiteral("/Artist - Title.mp3");
    {
        QFile file(track);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(QDir().mkpath(StateDir()));
    const std::string taskLine = "paused\t4000\t1000\t" + downloads.path().toStdString()
        + "\tArtist - Title.mp3\thttp://127.0.0.1:9/audio/1.mp3";
    std::ofstream(ListFile().toStdString()) << "# Brelisko download list 1\n" << taskLine << "\n";

    QProcess& first = Start(Environment(true));
    ASSERT_TRUE(WaitForName(first)) << first.readAllStandardError().toStdString();
    const QByteArray listOfFirst = ReadAll(ListFile());
    ASSERT_TRUE(listOfFirst.contains(QByteArray::fromStdString(taskLine))) << listOfFirst.toStdString();

    QProcess& second = Start(Environment(true));
    ASSERT_TRUE(EndsWithZero(second)) << "the second start ends at once, with 0";
    EXPECT_EQ(second.readAllStandardError(), QByteArray()) << "a handover is no error";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(ReadAll(ListFile()), listOfFirst) << "the second start left the list alone";
    EXPECT_TRUE(QFile::exists(track));

    Terminate(first);
    ASSERT_TRUE(EndsWithZero(first));
    EXPECT_TRUE(ReadAll(ListFile()).contains(QByteArray::fromStdString(taskLine)))
        << ReadAll(ListFile()).toStdString();
}

// Without a session bus the lock file beside the list stands in for the name.
TEST_F(ProgramStarts, WithoutABusTheLockKeepsASecondCopyOut)
{
    QProcess& first = Start(Environment(false));
    ASSERT_TRUE(RunUntil([&] { return QFile::exists(ListFile() + QStringLiteral(".lock")); }, kStartMs));
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kAppId)) << "no bus for it";

    QProcess& second = Start(Environment(false));
    ASSERT_TRUE(WaitForEnd(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QList<QByteArray> lines = second.readAllStandardError().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << "one line on the standard error";
    EXPECT_TRUE(lines.front().contains("another copy")) << lines.front().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // The lock goes with its holder: the next start is the owner.
    Terminate(first);
    ASSERT_TRUE(EndsWithZero(first));
    QProcess& third = Start(Environment(false));
    EXPECT_FALSE(RunUntil([&] { return third.state() == QProcess::NotRunning; }, 3000))
        << third.readAllStandardError().toStdString();
    Terminate(third);
    EXPECT_TRUE(EndsWithZero(third));
}

// No display and no platform in the environment: only the command line can
// bring the program up on offscreen, whichever form it takes. Without it Qt
// tries X11 and aborts.
TEST_F(ProgramStarts, QtTakesThePlatformInEveryForm)
{
    QProcessEnvironment env = Environment(true);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QStringList forms[] = {
        {QStringLiteral("-platform"), QStringLiteral("offscreen")},
        {QStringLiteral("-platform=offscreen")},
        {QStringLiteral("--platform"), QStringLiteral("offscreen")},
        {QStringLiteral("--platform=offscreen")},
    };
    for (const QStringList& args : forms) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess& program = Start(env, args);
        ASSERT_TRUE(WaitForName(program)) << program.readAllStandardError().toStdString();
        Terminate(program);
        ASSERT_TRUE(EndsWithZero(program));
    }
}

// The running program, asked on the bus, brings forward the window the user
// means: the sign-in window before the sign-in, the main window after, also
// from the desktop's other two calls, and a minimised one as well.
class ComingForward : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(instance_.Take({}, config_.path().toStdString() + "/state/brelisko/downloads.list")
            == SingleInstance::Claim::Owner);
        StartProgram();
        instance_.OnActivate = [this](const ActivationTokens& tokens) {
            tokens_ = tokens;
            BringProgramToFront(*main_, *login_, tokens);
        };
        elsewhere_.setWindowTitle(QStringLiteral("another program"));
    }

    // Another window has the focus, as another program's would.
    void LookElsewhere()
    {
        elsewhere_.show();
        elsewhere_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere_));
    }

    // Calls `method` as another process would, from a connection of its own.
    void Ask(const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kAppId, SingleInstance::ObjectPath(kAppId),
            QStringLiteral("org.freedesktop.Application"), method);
        call.setArguments(args);
        QDBusPendingCall pending = asker_.asyncCall(call);
        ASSERT_TRUE(RunUntil([&] { return pending.isFinished(); }));
        ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    }

    SingleInstance instance_{kAppId};
    QDBusConnection asker_
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("asker"));
    QWidget elsewhere_;
    ActivationTokens tokens_;
};

TEST_F(ComingForward, TheSignInWindowBeforeTheSignInThenTheMainWindow)
{
    const QVariantMap platformData{{QStringLiteral("desktop-startup-id"), QStringLiteral("id_TIME42")},
        {QStringLiteral("activation-token"), QStringLiteral("token-7")}};
    LookElsewhere();
    ASSERT_FALSE(login_->isActiveWindow());
    Ask(QStringLiteral("Activate"), {platformData});
    EXPECT_TRUE(QTest::qWaitForWindowActive(login_.get()));
    EXPECT_FALSE(main_->isVisible()) << "not before the sign-in";
    EXPECT_EQ(tokens_.startupId, QStringLiteral("id_TIME42"));
    EXPECT_EQ(tokens_.activationToken, QStringLiteral("token-7"));

    SignInAsDemo();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    struct Case {
        QString method;
        QVariantList args;
    };
    const Case cases[] = {
        {QStringLiteral("Activate"), {QVariantMap()}},
        {QStringLiteral("Open"), {QStringList{QStringLiteral("file:///tmp/a.mp3")}, QVariantMap()}},
        {QStringLiteral("ActivateAction"), {QStringLiteral("none"), QVariantList(), QVariantMap()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        LookElsewhere();
        main_->showMinimized();
        ASSERT_TRUE(RunUntil([&] { return main_->isMinimized(); }));
        Ask(c.method, c.args);
        EXPECT_TRUE(QTest::qWaitForWindowActive(main_.get()));
        EXPECT_FALSE(main_->isMinimized());
        EXPECT_FALSE(login_->isVisible()) << "the sign-in window stays hidden";
    }
}

} // namespace
} // namespace brelisko
