#include "ui/widgets.h"

#include "platform/fonts.h"

#include <QAccessibleWidget>

namespace ui {

QFont designFont(int pixelSize)
{
    QFont font;
    font.setFamilies(kousuan::platform::uiFontFamilies());
    // A size in pixels keeps the text in proportion to label rectangles given in pixels; a point
    // size would vary with the screen's DPI.
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry, int fontPixels)
{
    // The parent owns the label and deletes it, so callers must not.
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(designFont(fontPixels));
    // Without this QLabel guesses the format, and a caption that looks like markup would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {

// A line edit as screen readers see it. Qt's own accessible reports a text
// attribute run of length zero at every offset; a reader that joins runs to
// read the value (Orca) then drops its last character ("22" read as "2").
// This one reports the whole text as one run and otherwise gives what Qt's
// does: the value, the caret, selections and editing.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    // The cast holds because the constructor accepts nothing but a QLineEdit.
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        edit()->setText(text);
    }

    // A label that only says the field's name again is left out: a reader
    // that keeps names would say the label's old text beside the name (an
    // answer field is named by its problem, which each deal changes).
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto related = QAccessibleWidget::relations(match);
        const QString name = text(QAccessible::Name);
        related.removeIf([&name](const QPair<QAccessibleInterface*, QAccessible::Relation>& relation) {
            return relation.second == QAccessible::Label && relation.first->text(QAccessible::Name) == name;
        });
        return related;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !edit()->isReadOnly();
        state.readOnly = edit()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Each interface is a separate base at its own address, so the cast must come before the
        // conversion to void*; a bare this would point to the wrong base.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // -- text
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // The end is exclusive: with "23" selected in "1234", start is 1 and end is 3. Without a
        // selection both stay 0.
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = *start + static_cast<int>(edit()->selectedText().size());
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        // QLineEdit wants a length, not an end: 1 to 3 becomes start 1, length 2.
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        // Needed because mid() takes a length of -1 as "to the end": start 3 and end 2 would
        // return the rest of the text instead of nothing.
        if (start > end)
            return QString();
        return edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QFontMetrics metrics = edit()->fontMetrics();
        const QString value = edit()->text();
        const QRect box = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const int x = box.left() + metrics.horizontalAdvance(value.left(offset));
        // The offset just past the last character is a valid caret place but has no character, so
        // at() must not be called; the width is then 0.
        const int width = offset < value.size() ? metrics.horizontalAdvance(value.at(offset)) : 0;
        const QRect local(x, box.top() + (box.height() - metrics.height()) / 2, width, metrics.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    // A line edit scrolls to keep its caret in view, so moving the caret brings the start into
    // sight.
    void scrollToSubstring(int start, int /*end*/) override { edit()->setCursorPosition(start); }
    QString attributes(int /*offset*/, int* start, int* end) const override
    {
        // No attributes, over the whole text: one run, never an empty one
        // while there is text.
        *start = 0;
        *end = characterCount();
        return QString();
    }

    // -- editing
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    // An insertion is the replacement of an empty range: "1" at offset 1 turns "25" into "215".
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        QString value = edit()->text();
        value.replace(start, end - start, text);
        // setText also clears the selection and undo history and puts the caret at the end; it
        // emits textChanged but not textEdited.
        edit()->setText(value);
    }
};

} // namespace

QAccessibleInterface* lineEditAccessible(const QString& /*className*/, QObject* object)
{
    // The cast also matches subclasses such as PlainLineEdit, and gives null for a null object.
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return new LineEditAccessible(edit);
    return nullptr;
}

QVariant PlainLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Only this query is answered differently; the others keep QLineEdit's answers.
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

} // namespace ui
