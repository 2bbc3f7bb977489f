# SPDX-License-Identifier: GPL-3.0-or-later

# The options every target of the project builds with.
add_library(brelisko_options INTERFACE)
target_compile_features(brelisko_options INTERFACE cxx_std_20)
target_compile_options(brelisko_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
    # Designated initializers leave fields to their defaults on purpose.
    -Wno-missing-field-initializers
    # Cyrillic literals are written in UTF-8 and turned into Windows-1251
    # bytes by the program itself; the compiler must not guess.
    -finput-charset=UTF-8 -fexec-charset=UTF-8)
target_compile_definitions(brelisko_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS
    # What --version prints.
    BRELISKO_VERSION="${PROJECT_VERSION}")

# Sanitizer builds: address and undefined-behaviour checks, a finding stops
# the program.
option(BRELISKO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BRELISKO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Debian's hardening flags, as dpkg-buildflags gives them with
# hardening=+all, on every target: fortified libc calls (they need an
# optimized build), a strong stack protector, format checks, a read-only
# relocation table bound at start, and position-independent executables.
# The sanitizer builds check the same mistakes their own way, and fortified
# calls would hide some of them from AddressSanitizer.
option(BRELISKO_HARDEN "Build with Debian's hardening flags" ON)
if(BRELISKO_HARDEN AND NOT BRELISKO_SANITIZE)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
