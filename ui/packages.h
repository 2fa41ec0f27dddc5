#pragma once

#include "core/controller.h"

enum class Highlight { off, on };

/// Draws a device's socket drawing (device 1..5), plain or highlighted; the cursor ends at
/// column 1 of row 24. The text colour afterwards is not part of the contract.
void draw_package(Controller& ctl, DeviceNumber device, Highlight highlight);
