// Process entry of qvrx: the platform start, the table engine setup, the console window, the
// main procedure and the end of the program.
#include <QApplication>

#include <iostream>

#include "app/startsequence.h"
#include "platform/core/error.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        qvrx::platformStart();
    } catch (const qvrx::RuntimeError& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    qvrx::DBESYS();
    auto window = qvrx::APPSYS();
    qvrx::runProgram();
}
