// The toolbar's button images, drawn by the program itself at the toolbar's
// 16 x 15 size, so they look the same on every platform and style.
#pragma once

#include <QIcon>

namespace qv {

// The image of the toolbar button of a command id; a null icon for an id
// that has no button.
QIcon ToolBarIcon(int nId);

} // namespace qv
