// The terminal process: start-up, the idle loop until a stop, and the
// clean end. zelpos is this with nothing added; simulation drivers in tools/
// run one operation of their own between the start-up and the idle loop.
#pragma once

// The process's exit status.
int zel_pos_main(void (*after_start)());
