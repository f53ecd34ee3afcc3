// The shared terminal state record.
#include "storage/pos_config.h"

PosConfig pos_config{};
