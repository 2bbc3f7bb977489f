// SPDX-License-Identifier: GPL-3.0-or-later

#include "TagReader.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

namespace brelisko::testing {

// Runs a Python script on the file and parses what it prints as JSON.
nlohmann::json ReadTags(const std::filesystem::path& file)
{
    // Debian's python3, where python3-mutagen is installed.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(BRELISKO_TAG_READER), QString::fromStdString(file.string())});
    const bool finished = reader.waitForFinished(30000);
    EXPECT_TRUE(finished && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0)
        << file << ": " << reader.readAllStandardError().toStdString();
    // Reached even after a failed expectation, which does not stop the test. With exceptions off,
    // output that is not JSON gives a discarded value.
    return nlohmann::json::parse(reader.readAllStandardOutput().toStdString(), nullptr, false);
}

} // namespace brelisko::testing
