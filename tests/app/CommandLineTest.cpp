// SPDX-License-Identifier: GPL-3.0-or-later

// The command line: which arguments start the program, which are Qt's, and
// what the program prints and returns without a display or a session bus.

#include "CommandLineOptions.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace brelisko {
namespace {

using Action = CommandLineOptions::Action;

CommandLineOptions Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "brelisko");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, TellsOursFromQtsAndRefusesTheRest)
{
    using Args = std::vector<std::string>;
    struct Case {
        std::vector<const char*> args;
        Action action;
        std::string error;
        Args forQt; // what QApplication gets after the program's name
    };
    const Case cases[] = {
        {{}, Action::Run, "", {}},
        {{"--help"}, Action::ShowHelp, "", {}},
        {{"-h"}, Action::ShowHelp, "", {}},
        {{"--version"}, Action::ShowVersion, "", {}},
        {{"-v"}, Action::ShowVersion, "", {}},
        {{"--version", "--help"}, Action::ShowHelp, "", {}},
        // Qt's own in every form we take, one dash or two, the value apart
        // or after "=", reach Qt as `-name value`, the form all of Qt reads.
        {{"-platform", "offscreen"}, Action::Run, "", {"-platform", "offscreen"}},
        {{"-platform=offscreen"}, Action::Run, "", {"-platform", "offscreen"}},
        {{"--platform", "offscreen"}, Action::Run, "", {"-platform", "offscreen"}},
        {{"--platform=offscreen"}, Action::Run, "", {"-platform", "offscreen"}},
        {{"--style=Fusion", "-stylesheet=a.qss", "-reverse", "--session", "1234_5"}, Action::Run, "",
            {"-style", "Fusion", "-stylesheet", "a.qss", "-reverse", "-session", "1234_5"}},
        {{"-display", ":1", "--name=x", "-nograb", "--widgetcount"}, Action::Run, "",
            {"-display", ":1", "-name", "x", "-nograb", "-widgetcount"}},
        // Only the first "=" splits; the value may hold more.
        {{"--qwindowgeometry=640x480+0+0", "-qwindowtitle=a=b"}, Action::Run, "",
            {"-qwindowgeometry", "640x480+0+0", "-qwindowtitle", "a=b"}},
        // A value that looks like an option is still the value.
        {{"-qwindowtitle", "-reverse"}, Action::Run, "", {"-qwindowtitle", "-reverse"}},
        {{"-platform", "offscreen", "--version"}, Action::ShowVersion, "", {"-platform", "offscreen"}},
        {{"--bogus"}, Action::Refuse, "unknown option '--bogus'", {}},
        {{"-x"}, Action::Refuse, "unknown option '-x'", {}},
        {{"-reverse=1"}, Action::Refuse, "unknown option '-reverse=1'", {}},
        {{"--reverse=1"}, Action::Refuse, "unknown option '--reverse=1'", {}},
        {{"-style"}, Action::Refuse, "option '-style' needs a value", {}},
        {{"--platform"}, Action::Refuse, "option '--platform' needs a value", {}},
        {{"-platform="}, Action::Refuse, "option '-platform=' needs a value", {}},
        {{"--platform="}, Action::Refuse, "option '--platform=' needs a value", {}},
        {{"--platform", ""}, Action::Refuse, "option '--platform' needs a value", {}},
        {{"song.mp3"}, Action::Refuse, "unexpected argument 'song.mp3'", {}},
        {{"-"}, Action::Refuse, "unexpected argument '-'", {}},
        {{"--", "-x"}, Action::Refuse, "unexpected argument '-x'", {}},
        {{"--"}, Action::Run, "", {}},
        // An unknown option is refused even beside --help.
        {{"--help", "--bogus"}, Action::Refuse, "unknown option '--bogus'", {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* arg : c.args)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        const CommandLineOptions options = Parse(c.args);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.error, c.error);
        if (c.action != Action::Refuse)
            EXPECT_EQ(options.qtArguments, c.forQt);
    }
}

// The installed program as a user or a packager runs it: no display, no
// session bus, no runtime folder.
TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    bare.insert(QStringLiteral("HOME"), home.path());
    struct Case {
        QStringList args;
        int status;
        QString out; // found in the standard output
        QString err; // found in the standard error
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: brelisko [OPTION]..."), QString()},
        {{QStringLiteral("--version")}, 0, QStringLiteral("brelisko " BRELISKO_VERSION "\n"), QString()},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-v")}, 0,
            QStringLiteral("brelisko " BRELISKO_VERSION "\n"), QString()},
        {{QStringLiteral("--bogus")}, 2, QString(),
            QStringLiteral("brelisko: unknown option '--bogus'\nUsage: brelisko [OPTION]...")},
        // Qt's options reach Qt: it names the platform it was asked for.
        {{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-platform"),
             QStringLiteral("no-such-platform")},
            -1, QString(), QStringLiteral("\"no-such-platform\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setProcessEnvironment(bare);
        program.start(QStringLiteral(BRELISKO_PROGRAM), c.args);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        if (c.status >= 0) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), c.status) << err.toStdString();
        } else {
            EXPECT_FALSE(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0);
            EXPECT_FALSE(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 2);
        }
        EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        if (c.status == 0) {
            EXPECT_EQ(err, QString()) << "nothing on the standard error";
        }
    }
}

} // namespace
} // namespace brelisko
