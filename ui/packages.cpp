#include "ui/packages.h"

#include <string>
#include <vector>

#include "core/device_catalogue.h"
#include "platform/text_screen.h"
#include "ui/screen_map.h"

namespace {

enum class Shape { wide, narrow };

// Where a socket sits and how its inside is laid out. Narrow packages write the name
// downwards, one letter a row, starting on the row after the blank rows.
struct Socket {
    Shape shape;
    int left;
    int top;
    int inside;        // inside width, edges excluded
    int blank_rows;    // blank rows between the top edge and the name
    int letter_column; // narrow: spaces before each letter
    int mark_column;   // spaces before the pin-1 mark
};

constexpr Socket wide_socket(int left) {
    return {Shape::wide, left, 12, 14, 3, 0, 7};
}
constexpr Socket small_narrow_socket() {
    return {Shape::narrow, 49, 10, 5, 1, 2, 4};
}

// Indexed by device number; ZT3A01 and ZT3A00 share one place.
constexpr Socket sockets[device_count + 1] = {
    wide_socket(3),                     // unused
    small_narrow_socket(),              // ZT3A01
    {Shape::narrow, 38, 9, 8, 2, 3, 7}, // ZT3A20
    wide_socket(20),                    // ZT6B20
    wide_socket(3),                     // ZT5B10
    small_narrow_socket(),              // ZT3A00
};

struct Outline {
    char top_left, top_right, bottom_left, bottom_right, horizontal, vertical, mark;
    int colour;
};

constexpr Outline plain{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3', ' ', Colour::cyan};
constexpr Outline highlighted{'\xC9', '\xBB', '\xC8', '\xBC',
                              '\xCD', '\xBA', '\xDC', Colour::yellow};

std::string padded(int before, std::string_view middle, int inside) {
    std::string row(static_cast<std::size_t>(before), ' ');
    row += middle;
    row.resize(static_cast<std::size_t>(inside), ' ');
    return row;
}

// The inside of every row between the top and bottom edges, top first.
std::vector<std::string> inside_rows(const Socket& socket, std::string_view name, char mark) {
    const std::string blank(static_cast<std::size_t>(socket.inside), ' ');
    std::vector<std::string> rows(static_cast<std::size_t>(socket.blank_rows), blank);
    if (socket.shape == Shape::wide) {
        const int before = (socket.inside - static_cast<int>(name.size())) / 2;
        rows.push_back(padded(before, name, socket.inside));
        rows.push_back(blank);
    } else {
        for (char letter : name) {
            rows.push_back(padded(socket.letter_column, std::string(1, letter), socket.inside));
        }
    }
    rows.push_back(padded(socket.mark_column, std::string(1, mark), socket.inside));
    return rows;
}

} // namespace

void draw_package(Controller& ctl, DeviceNumber device, Highlight highlight) {
    const int number = device.number();
    if (number < 1 || number > device_count) {
        return;
    }
    const Socket& socket = sockets[number];
    const Outline& outline = highlight == Highlight::on ? highlighted : plain;
    const std::string edge(static_cast<std::size_t>(socket.inside), outline.horizontal);

    int row = socket.top;
    write_at(ctl, socket.left, row++, outline.colour, outline.top_left + edge + outline.top_right);
    for (const std::string& inside : inside_rows(socket, device_info(device).name, outline.mark)) {
        write_at(ctl, socket.left, row++, outline.colour,
                 outline.vertical + inside + outline.vertical);
    }
    write_at(ctl, socket.left, row, outline.colour,
             outline.bottom_left + edge + outline.bottom_right);
    rest_cursor(ctl);
}
