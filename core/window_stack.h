#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text_screen.h"

/// One slot of the window stack.
struct ScreenWindow {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    std::vector<Cell> saved_cells; // the covered cells, frame included, row by row
    std::int16_t cursor_x = 1;
    std::int16_t cursor_y = 1;
    std::uint8_t text_attribute = 0;
};

/// The pop-up window stack over the console's text screen.
struct WindowManager {
    static constexpr int slot_count = 11;
    static constexpr int max_open = 10;

    std::array<ScreenWindow, slot_count> window_stack{};
    std::int8_t open_count = 0;
    std::uint8_t screen_columns = screen_width;
    std::uint8_t screen_rows = screen_height;
    std::uint16_t screen_segment = 0xB800;

    /// Bytes of saved screen that may be held at once (two bytes a cell, as the saved
    /// block is measured); a window whose block would not fit is refused. Tests lower it.
    std::size_t allocation_budget = 64 * 1024;
    std::size_t allocated_bytes = 0;
};
