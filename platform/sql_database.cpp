/*
 * Converts statement values between integer and text, giving 0 or an empty text for NULL.
 */
#include "platform/sql_database.h"

#include <charconv>

std::int64_t sql_integer(const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t number = 0;
        // Reading stops at the first character that is no digit: "12x" gives 12, while "x" leaves
        // the 0.
        std::from_chars(text->data(), text->data() + text->size(), number);
        return number;
    }
    return 0;
}

std::string sql_text(const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return {};
}
