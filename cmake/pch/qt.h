// The Qt headers that the sources of every folder over the window layer read (through its
// headers: a part is a QWidget held by a QPointer), compiled once per build tree and kind of source
// with the C++ library's (cmake/pch/library.h) for the targets that link Qt (QVRX_PCH,
// cmake/QvrxModule.cmake). Parsing them took about two of the four seconds of a group's headers.
// Qt's keywords (signals, slots, emit, foreach, forever) are not macros here (QT_NO_KEYWORDS, set
// for the whole tree): a source may use them as names whatever it includes.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
