#pragma once

#include "library/game_card.h"

#include <QString>

class QLayoutItem;
class QWidget;

// A card draws its icon, name, engine and badge itself, through hidden labels that every card of
// a list shares (CardLabels): one styled widget fewer for each part, on every card of a page.

// Everything the list's sheet picks a part's look by, and the font it gives.
QString look_of(const QWidget &part);

// The place of the card's drawn part in its layout: the layout asks it what the part's label
// would say of its size, and gives it the place that the label would get.
QLayoutItem *drawn_item(GameCard &card, CardText which);
