#pragma once

#include <QLineEdit>

// A line edit whose hint, shown while it is empty, is painted from one rendering shared by
// every field with the same hint and look. QLineEdit measures and lays out its placeholder
// text on every paint, the cursor's blink included, and the hint opens with a colour emoji,
// which Qt 6.4 decodes again for each of those (see IconLabel). The field's own placeholder
// stays empty; assistive technologies read the hint as the field's description, as they read
// a placeholder.
class SearchField final : public QLineEdit
{
public:
    SearchField(const QString &hint, QWidget *parent);
    const QString &hint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Escape empties a field that holds a search, so the whole list shows again.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString hint_;
};
