// A panel that works its figures out from the board itself, as the shells must not.
#include "capture/capture_board.h"
#include "session/capture_statistics.h"
