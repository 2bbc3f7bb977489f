// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgramFixture.h"

#include "IniFile.h"

#include <QLineEdit>

#include <optional>
#include <string>

namespace brelisko::testing {
namespace {

// Without a keyring the sign-in works as ever; the password is never saved
// anywhere, and a plain one the settings file already holds stays there.
struct KeyringCase {
    const char* what;
    std::string loginSection; // of the settings file before the start
    QString shownPassword; // in the sign-in window at the start
    std::optional<std::string> filePassword; // in the settings file after the sign-in
};

void PrintTo(const KeyringCase& c, std::ostream* out)
{
    *out << c.what;
}

class WithoutKeyring : public ProgramTest, public ::testing::WithParamInterface<KeyringCase> { };

TEST_P(WithoutKeyring, TheSignInWorksAndNoPasswordIsSaved)
{
    const KeyringCase& c = GetParam();
    WriteSettings(c.loginSection);
    StartProgram();
    EXPECT_EQ(login_->pass_edit->text(), c.shownPassword);

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));

    ASSERT_TRUE(main_->isVisible());
    ASSERT_EQ(boxes_->Seen().size(), 1u) << "only the confirmation";
    EXPECT_EQ(boxes_->Seen()[0].text, "Вход произведен");
    EXPECT_EQ(passwords_->Read(), std::nullopt);
    const IniFile settings = IniFile::Load(settingsFile_);
    EXPECT_EQ(settings.Value("login", "email"), "demo@brelisko.test");
    EXPECT_EQ(settings.Value("login", "pass"), c.filePassword);
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutKeyring,
    ::testing::Values(KeyringCase{"no saved sign-in", "", QString(), std::nullopt},
        KeyringCase{"a plain password in the settings file", "[login]\nemail=demo@brelisko.test\npass=demo\n",
            QStringLiteral("demo"), "demo"}),
    [](const ::testing::TestParamInfo<KeyringCase>& info) {
        return info.index == 0 ? std::string("NothingSaved") : std::string("APlainPasswordSaved");
    });

} // namespace
} // namespace brelisko::testing
