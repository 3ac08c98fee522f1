#pragma once
#include <QIcon>

// Registers the program's embedded resources (the listing). Idempotent.
void initProgramResources();

// The program's icon, MAINICON (resources/icons/MAINICON.png, 32x32 pixels of 16 colours):
// decoded when the program is built (tools/make_icon_pixels.cpp), so that making it here needs
// no image decoder. Null only if the pixels could not be made into a pixmap.
QIcon programIcon();
