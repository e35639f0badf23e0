// SPDX-License-Identifier: MIT
// The start-up reference: a bare Qt Widgets window with the same size and
// controls as Form1 (four line edits, a push button, a label), built in
// code with no behaviour behind it.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

void AddBox(QWidget& window, int left, const char* text) {
    auto* box = new QLineEdit(QString::fromLatin1(text), &window);
    box->setGeometry(left, 8, 33, 19);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvale reference"));
    window.resize(269, 78);
    auto* button = new QPushButton(QStringLiteral("Ping"), &window);
    button->setGeometry(8, 8, 57, 17);
    AddBox(window, 72, "192");
    AddBox(window, 104, "168");
    AddBox(window, 136, "1");
    AddBox(window, 168, "1");
    auto* label = new QLabel(&window);
    label->setGeometry(8, 32, 249, 57);
    window.show();
    return app.exec();
}
