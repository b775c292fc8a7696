#include "platform/lookup.h"

namespace kousuan::platform {

namespace {
char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
} // namespace

bool sameComponentName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}

QObject* findComponent(const QObject& owner, QStringView name)
{
    // A QObject keeps its children in the order they were given to it.
    for (QObject* child : owner.children()) {
        if (sameComponentName(child->objectName(), name))
            return child;
    }
    return nullptr;
}

} // namespace kousuan::platform
