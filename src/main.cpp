// Process entry of qvrx. The start sequence (engine setup, console window, MAIN, exit
// procedure) is assembled here as the start-up code lands.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window("qvrx");
    window.resize(640, 400);
    window.show();
    return app.exec();
}
