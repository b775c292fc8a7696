#pragma once
// The worksheet window: thirty problems with answer fields and indicators,
// the deal and grade buttons, and the game's settings with its start button.
#include "core/game.h"
#include "core/worksheet.h"

#include <QWidget>

#include <array>

class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;

namespace kousuan {
class Random;
namespace platform {
class Announcer;
class Placement;
class ErrorReporter;
}
} // namespace kousuan

class TForm2;

/// The roles a screen reader is told for both windows and the indicators;
/// start-up installs it as an accessibility factory.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 824;
    static constexpr int kClientHeight = 671;

    /// Errors its buttons raise go to `errors`; what a screen reader is to
    /// say goes to `speech`.
    TForm1(kousuan::Random& random, kousuan::platform::ErrorReporter& errors, kousuan::platform::Announcer& speech,
           kousuan::platform::Placement& placement);

    /// The game window this worksheet starts games in.
    void setGameWindow(TForm2* form2) { form2_ = form2; }

    /// Texts of Edit31, Edit32 and Edit33 as they stand now.
    kousuan::GameSettings settings() const;
    /// Edit32, which the game reads at every fall step and every Enter.
    const QLineEdit& countSetting() const { return *Edit32; }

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
    /// Each answer field tells a screen reader its grade.
    void describeGrades();

    kousuan::Random& random_;
    kousuan::platform::ErrorReporter& errors_;
    kousuan::platform::Announcer& speech_;
    kousuan::platform::Placement& placement_;
    TForm2* form2_ = nullptr;
    std::array<QLabel*, kousuan::kWorksheetRows> labels_{};
    std::array<QLineEdit*, kousuan::kWorksheetRows> edits_{};
    std::array<QFrame*, kousuan::kWorksheetRows> panels_{};
    QLineEdit* Edit31 = nullptr;
    QLineEdit* Edit32 = nullptr;
    QLineEdit* Edit33 = nullptr;
};
