#pragma once

#include <QStringList>

class QWidget;

// Every text a window shows or offers: titles, labels, buttons, group boxes, tabs, combo items,
// tooltips, the actions of its menus and tool bars (sub-menus too), and the headers and first
// rows of its views, and what its pop-up menus (and the boxes they lead to) offer, each opened as
// a right click opens it. The language check compares them with the bundle.
QStringList VisibleTexts(QWidget* window);
