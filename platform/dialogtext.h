#pragma once
// Qt's own dialogs (save, print) in Chinese, while one is open. Held for the
// dialog's lifetime: the rest of the program keeps the texts it always had,
// its boxes' buttons included. Where the system's dialogs are used (Windows)
// or Qt's translations are missing, nothing changes.
#include <QTranslator>

namespace kousuan::platform {

class ChineseDialogText {
public:
    ChineseDialogText();
    ~ChineseDialogText();
    ChineseDialogText(const ChineseDialogText&) = delete;
    ChineseDialogText& operator=(const ChineseDialogText&) = delete;

    /// Whether Qt's Chinese texts were found and are in use.
    bool loaded() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};

} // namespace kousuan::platform
