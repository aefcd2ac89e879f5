#pragma once
// QV7_EXPORT marks what libqv7recorder offers its hosts; the library is built with every
// other symbol hidden.

#define QV7_EXPORT __attribute__((visibility("default")))
