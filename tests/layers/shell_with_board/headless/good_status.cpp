// A status line that formats the session's figures, as the shells should.
#include "session/capture_statistics.h"
