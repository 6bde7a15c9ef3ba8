#include "install/core/file_host.h"
