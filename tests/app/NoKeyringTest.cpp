// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgramFixture.h"

#include "IniFile.h"

#include <QLineEdit>

namespace brelisko::testing {
namespace {

using WithoutKeyring = ProgramTest;

TEST_F(WithoutKeyring, TheSignInWorksAndAPlainPasswordStaysWhereItIs)
{
    WriteSettings("[login]\nemail=demo@brelisko.test\npass=demo\n");
    StartProgram();
    EXPECT_EQ(login_->pass_edit->text(), QStringLiteral("demo"));

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));

    ASSERT_TRUE(main_->isVisible());
    ASSERT_EQ(boxes_->Seen().size(), 1u) << "only the confirmation";
    EXPECT_EQ(passwords_->Read(), std::nullopt);
    EXPECT_EQ(IniFile::Load(settingsFile_).Value("login", "pass"), "demo");
}

TEST_F(WithoutKeyring, NoPasswordIsSavedAtAll)
{
    StartProgram();
    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));
    ASSERT_TRUE(main_->isVisible());
    EXPECT_EQ(IniFile::Load(settingsFile_).Value("login", "email"), "demo@brelisko.test");
    EXPECT_EQ(IniFile::Load(settingsFile_).Value("login", "pass"), std::nullopt);
}

} // namespace
} // namespace brelisko::testing
