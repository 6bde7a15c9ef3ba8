/*
 * Builds the whole page once, in the constructor: a title row with the clear button, then a framed
 * row for each history entry. Nothing is updated afterwards: the button only emits
 * clear_requested, and the old rows stay until the page is replaced.
 */
#include "pages/log_page.h"

#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LogPage::LogPage(const QStringList &history, QWidget *parent)
    : QScrollArea(parent)
{
    QVBoxLayout *layout = scrolling_page_layout(*this, 4);

    auto *title_row = new QHBoxLayout;
    auto *title = new QLabel(u"📋 Log"_s);
    title->setStyleSheet(u"font-size: 22px; font-weight: 900; color: #f5c400;"_s);
    title_row->addWidget(title);
    title_row->addStretch();
    QPushButton *clear = ghost_btn(u"Vymazat log"_s, u"#f44336"_s, true);
    connect(clear, &QPushButton::clicked, this, &LogPage::clear_requested);
    title_row->addWidget(clear);
    layout->addLayout(title_row);
    layout->addSpacing(12);

    // The loop below adds nothing for an empty history, so this label is then the only content
    // under the title.
    if (history.isEmpty()) {
        auto *empty = new QLabel(u"Žádné záznamy."_s);
        empty->setStyleSheet(u"color: #555577; font-size: 13px;"_s);
        layout->addWidget(empty);
    }
    // Walks from the end of the list: entries "a", "b" put "b" on top.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        auto *row = new QFrame;
        row->setObjectName(u"log_row"_s);
        row->setStyleSheet(u"QFrame { background: #1e1e3a; border-radius: 6px; }"_s);
        auto *row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(12, 8, 12, 8);
        auto *text = new QLabel(*it);
        // Messages carry outside text (file names, failure descriptions): never markup.
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(u"color: #aaaacc; font-size: 11px;"_s);
        row_layout->addWidget(text);
        layout->addWidget(row);
    }

    // Takes up the spare height, so that a few rows stay together at the top.
    layout->addStretch();
}
