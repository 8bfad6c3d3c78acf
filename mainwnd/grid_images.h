#pragma once

// The call-log grid's image list: 44 pictures of 16 x 16 that we draw ourselves. Index 26 and up
// are the activation, open-call, event and note marks; indices without a picture give a null
// pixmap.

#include <QPixmap>

inline constexpr int kGridImageCount = 44;
inline constexpr int kGridImageSize = 16;

QPixmap GridImage(int index);

// The 16 x 16 picture of a command of the row popup, or a null pixmap.
QPixmap GridCommandIcon(int command);
