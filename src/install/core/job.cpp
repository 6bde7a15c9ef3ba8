#include "install/core/job.h"
