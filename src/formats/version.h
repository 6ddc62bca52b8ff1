// The program's version: the one place it is written. The build reads these
// three numbers for the package and the man page; the title screen shows
// major.minor as "1.00", `torvex --version` the whole.
#pragma once

#define TORVEX_VERSION_MAJOR 1
#define TORVEX_VERSION_MINOR 0
#define TORVEX_VERSION_PATCH 0

#define TORVEX_VERSION_TEXT_(a, b, c) #a "." #b "." #c
#define TORVEX_VERSION_TEXT(a, b, c) TORVEX_VERSION_TEXT_(a, b, c)

constexpr int TorvexVersionMajor = TORVEX_VERSION_MAJOR;
constexpr int TorvexVersionMinor = TORVEX_VERSION_MINOR;
constexpr const char* TorvexVersion =
    TORVEX_VERSION_TEXT(TORVEX_VERSION_MAJOR, TORVEX_VERSION_MINOR, TORVEX_VERSION_PATCH);
