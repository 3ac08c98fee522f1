#include "Resources.h"

#include <QtGlobal>

void initProgramResources()
{
    // The icon and the listing are compiled into this library; a static library's resources
    // are registered only when asked for.
    Q_INIT_RESOURCE(arifmometr);
}
