#pragma once
// Records what the program's boxes would show, instead of blocking on them.
#include "platform/boxes.h"

#include <QString>
#include <QStringList>

namespace kousuan::testing {

struct BoxRecorder {
    QStringList errors;
    QStringList messages;
    QString caption;

    BoxRecorder()
    {
        platform::setErrorPresenter([this](const QString& c, const QString& text) {
            caption = c;
            errors << text;
        });
        platform::setMessagePresenter([this](const QString& c, const QString& text) {
            caption = c;
            messages << text;
        });
    }
    ~BoxRecorder()
    {
        platform::setErrorPresenter({});
        platform::setMessagePresenter({});
    }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
};

} // namespace kousuan::testing
