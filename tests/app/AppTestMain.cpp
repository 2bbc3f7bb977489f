// SPDX-License-Identifier: GPL-3.0-or-later

// The windows run on Qt's offscreen platform and SDL's dummy audio, inside the program's own
// application object, so an exception that leaves a handler reaches the
// error box as it does in the program.

#include "Application.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
#ifdef BRELISKO_WITHOUT_KEYRING
    // No session bus answers here: the keyring is out of reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brelisko-no-bus");
#else
    // These tests save and delete the program's password: never in the
    // user's own keyring.
    if (qEnvironmentVariable("BRELISKO_PRIVATE_KEYRING") != QStringLiteral("1")) {
        bool listing = false;
        for (int i = 1; i < argc; ++i)
            listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
        if (!listing) {
            std::fputs("run these tests through tests/support/with-private-keyring\n", stderr);
            return 1;
        }
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    brelisko::Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
