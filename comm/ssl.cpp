// The secure-socket layer.
#include "comm/ssl.h"

ResultCode zel_ssl_init() { return ZEL_OK; }
