#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "help/help_topics.h"

/// Help topics are numbered 1 to 58; 17 and 18 are unassigned and have no text.
inline constexpr int help_topic_count = 58;
/// The text area of the help window: 9 rows of 45 columns.
inline constexpr int help_rows = 9;
inline constexpr int help_columns = 45;

/// The fixed text of one topic: its lines, top to bottom (an empty entry between lines
/// is a blank line; entries after the last line are empty). Only topic 12 varies: in
/// encryption mode its last line is replaced by encryption_last_line.
struct TopicText {
    std::array<std::string_view, help_rows> lines;
    std::string_view encryption_last_line = {};
};

/// Every topic's text, indexed by topic_number (entry 0 is unused).
extern const std::array<TopicText, help_topic_count + 1> help_topics;

/// The lines to write for a topic, without trailing blank lines, with topic 12's last
/// line chosen by encryption mode. Empty for an unassigned or out-of-range number.
std::vector<std::string_view> help_text(HelpTopic topic, bool encryption_enabled);
