// Toolbar icons and the about dialog's bitmap, drawn in code.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace resources {

// The 32 x 32 icon of a toolbar command (resources::CommandId); an empty
// frame for an unknown id.
QIcon ToolbarIcon(int commandId);
// Bitmap 178 across the top of the about dialog.
QPixmap AboutBitmap(int width, int height);

}  // namespace resources
