#pragma once
// Registers the program's embedded resources (the icon and the listing). Idempotent.
void initProgramResources();
