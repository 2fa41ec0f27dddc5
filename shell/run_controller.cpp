#include "shell/run_controller.h"

int run_controller(Controller& /*ctl*/) { return 0; }
