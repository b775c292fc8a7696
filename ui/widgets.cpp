#include "ui/widgets.h"

#include <QFontDatabase>

namespace ui {

QFont designFont(int pixelSize)
{
    // Tahoma where it is installed. A missing family costs a failed match for
    // every font made from it, so it is asked about only once.
    static const QStringList families = [] {
        QStringList list;
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            list << QStringLiteral("Tahoma");
        list << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
        return list;
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry, int fontPixels)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(designFont(fontPixels));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QVariant PlainLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

} // namespace ui
