# SPDX-License-Identifier: GPL-3.0-or-later

# The Debian packages, built with `cpack -G DEB`: brelisko (the program and
# its desktop files) and brelisko-tools (the probe and the demo site), so a
# user's system does not carry a test server. Tests and benchmarks have no
# install rules and stay out of both.
set(CPACK_PACKAGE_NAME brelisko)
set(CPACK_PACKAGE_VENDOR "Brelisko developers")
set(CPACK_PACKAGE_CONTACT "Brelisko developers <maintainers@brelisko.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/brelisko/brelisko)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL brelisko tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the libraries the binaries are linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_BRELISKO_PACKAGE_NAME brelisko)
set(CPACK_DEBIAN_BRELISKO_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_BRELISKO_DESCRIPTION
    "search, preview and download the music of a social site
Brelisko signs in to a social site with the user's account, searches the
site's audio, lists the audio of the user's groups and friends, previews a
track by streaming it and downloads the ticked tracks into a folder, each
in two parts that can be paused, resumed and aborted.")
# Qt loads its platform plugins at run time, where shlibdeps cannot see them;
# without the xcb plugin the program cannot open a window under X11.
set(CPACK_DEBIAN_BRELISKO_PACKAGE_DEPENDS qt6-qpa-plugins)
# Without a keyring the program runs but cannot save the password.
set(CPACK_DEBIAN_BRELISKO_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME brelisko-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command-line probe and local demo site for Brelisko
brelisko-probe reaches Brelisko's parsing, site, download and player code
from the command line; brelisko-demosite serves a local stand-in for the
site and its storage hosts, for trying the program without an account.")

include(CPack)
