#pragma once
// The library's version symbols, in C linkage so that a host can look them up by name.

#include "qv7/export.h"

extern "C" {
// 1.0
QV7_EXPORT extern const double QV7RecorderVersionNumber;
// "@(#)PROGRAM:QV7Recorder  PROJECT:QV7Recorder-1" followed by a line feed and a zero.
QV7_EXPORT extern const unsigned char QV7RecorderVersionString[];
}
