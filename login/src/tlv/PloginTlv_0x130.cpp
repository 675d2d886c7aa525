#include "login/tlv/PloginTlv_0x130.h"

// Everything of record 0x130 is its layout, shared with record 0x17.
