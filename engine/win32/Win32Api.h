// windows.h as this code wants it, whatever the build defines: no min and max
// macros, and at least the Windows 7 API (FindExInfoBasic,
// FIND_FIRST_EX_LARGE_FETCH, SetThreadErrorMode).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>
