#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

// Everything in the window by keyboard, and so by a controller (Steam Input's desktop layout
// sends keys): Tab and Shift+Tab go through the window's parts in reading order, the arrow keys
// move to the nearest control in their direction within the same part (the sidebar's items, the
// cards), and Return presses the focused button as Space does. Installed on the application, it
// acts only on keys meant for `window`; dialogs keep their own keys (Return presses their
// default button, Escape closes them).
class KeyboardNavigation final : public QObject
{
public:
    // `parts` gives the window's parts in reading order, as they are at the moment of asking
    // (pages are replaced whole).
    KeyboardNavigation(QWidget &window, std::function<QList<QWidget *>()> parts);
    ~KeyboardNavigation() override;

    // The controls that the keys reach, in reading order: each part's in its focus chain order.
    QList<QWidget *> reachable() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool on_key(QWidget &focused, const QKeyEvent &key);
    bool tab(QWidget &focused, bool forward);
    bool arrow(QWidget &focused, int key);
    QList<QWidget *> reachable_in(QWidget &part) const;

    QPointer<QWidget> window_;
    std::function<QList<QWidget *>()> parts_;
};

// Moves the focus to `target` as the keyboard does, and scrolls it into view.
void focus_by_keyboard(QWidget &target, bool forward = true);
