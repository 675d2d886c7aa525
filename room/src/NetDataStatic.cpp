#include "room/NetDataStatic.h"
