// Identifiers of the window program's resources (shared by the .rc file and the code).
#pragma once

#define QW_APP_ICON 101
