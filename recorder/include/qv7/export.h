#pragma once
// QV7_EXPORT marks what libqv7recorder offers its hosts; the library is built with every
// other symbol hidden. A type nested in an exported class takes the class's visibility, so
// the library's own nested types (its Impl and Drawable sides), and the members that only
// the library calls with them, are marked QV7_LOCAL.

#define QV7_EXPORT __attribute__((visibility("default")))
#define QV7_LOCAL __attribute__((visibility("hidden")))
