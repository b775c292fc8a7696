#pragma once
// Records what the program's boxes would show, instead of blocking on them,
// and hands a program a fixed clock.
#include "platform/boxes.h"
#include "ui/program.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kousuan::test_support {

struct BoxRecorder {
    QStringList errors;
    QStringList messages;
    QString caption;
    /// Runs while an error report is "open", as a pupil would act on it.
    std::function<void()> whileErrorOpen;

    platform::BoxPresenter errorBox()
    {
        return [this](const QString& c, const QString& text) {
            caption = c;
            errors << text;
            if (whileErrorOpen)
                whileErrorOpen();
        };
    }
    platform::BoxPresenter messageBox()
    {
        return [this](const QString& c, const QString& text) {
            caption = c;
            messages << text;
        };
    }
    /// A program's services with these boxes, a clock that always reads
    /// `clock` and the modules the build made.
    ProgramServices services(std::uint32_t clock = 0)
    {
        return {[clock] { return clock; }, errorBox(), messageBox(), {}, QStringLiteral(KOUSUAN_TEST_MODULES), {}};
    }
};

} // namespace kousuan::test_support
