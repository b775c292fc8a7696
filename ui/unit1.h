#pragma once
// The worksheet window: thirty problems with answer fields and indicators,
// the deal and grade buttons, and the game's settings with its start button.
#include "core/game.h"
#include "core/worksheet.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;

namespace kousuan {
class Random;
}

class TForm2;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 824;
    static constexpr int kClientHeight = 671;

    explicit TForm1(kousuan::Random& random);

    /// The game window this worksheet starts games in.
    void setGameWindow(TForm2* form2) { form2_ = form2; }

    /// Texts of Edit31, Edit32 and Edit33 as they stand now.
    kousuan::GameSettings settings() const;

    void FormCreate();
    void Button1Click(); // deal
    void Button2Click(); // grade
    void Button4Click(); // start a game

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void bindRows();
    void showIndicator(int row, kousuan::Color color);

    kousuan::Random& random_;
    TForm2* form2_ = nullptr;
    std::array<QLabel*, kousuan::kWorksheetRows> labels_{};
    std::array<QLineEdit*, kousuan::kWorksheetRows> edits_{};
    std::array<QFrame*, kousuan::kWorksheetRows> panels_{};
    QLineEdit* Edit31 = nullptr;
    QLineEdit* Edit32 = nullptr;
    QLineEdit* Edit33 = nullptr;
};
