// The floor for start-up and memory: the least a Qt Widgets program with the
// worksheet's controls can cost. The same 30 labels, 30 line edits, 30
// frames, 3 buttons and 3 setting labels with their fields, at the same
// places and with the same texts and title in an 824x671 window, but no
// fonts, palettes, second window, resources or lookups of our own.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8("小学整数加减练习"));
    window.setFixedSize(824, 671);

    const int labelLefts[3] = {40, 288, 560};
    const int editLefts[3] = {167, 415, 687};
    const int panelLefts[3] = {230, 478, 750};
    const int labelTops[10] = {45, 91, 137, 182, 228, 274, 320, 365, 411, 457};
    const int fieldTops[10] = {42, 89, 135, 180, 226, 272, 318, 363, 409, 455};
    for (int row = 0; row < 30; ++row) {
        const int column = row / 10;
        const int line = row % 10;
        auto* label = new QLabel(QString::fromUtf8("题目"), &window);
        label->setGeometry(labelLefts[column], labelTops[line], 121, 17);
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(editLefts[column], fieldTops[line], 57, 22);
        auto* frame = new QFrame(&window);
        frame->setGeometry(panelLefts[column], fieldTops[line], 22, 22);
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    }

    const char* buttons[3] = {"出题", "阅卷", "轻松一课"};
    const int buttonAt[3][2] = {{126, 524}, {278, 524}, {507, 604}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(buttons[i]), &window);
        button->setGeometry(buttonAt[i][0], buttonAt[i][1], 75, 25);
    }

    const char* captions[3] = {"速度设定:", "题目数量（<10）:", "时间设定（秒）:"};
    const char* texts[3] = {"300", "3", "60"};
    const int tops[3] = {523, 550, 577};
    for (int i = 0; i < 3; ++i) {
        auto* field = new QLineEdit(QString::fromLatin1(texts[i]), &window);
        field->setGeometry(507, tops[i], 121, 21);
        auto* label = new QLabel(QString::fromUtf8(captions[i]), &window);
        label->setGeometry(407, tops[i] + 3, 96, 13);
    }

    window.show();
    return application.exec();
}
