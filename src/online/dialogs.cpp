#include "online/dialogs.h"
