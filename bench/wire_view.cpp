/*
 * Reads the bench line's transcript without changing it, either as a whole from a mark onwards or
 * step by step through a condition. runs() puts the bytes in crossing order and groups them, and
 * log() only formats its result. The two condition makers return closures that hold their own
 * reading position, so each call goes on where the last one stopped. The closures refer to the
 * line itself, not to the view, so they may outlive the view but not the line.
 */
#include "bench/wire_view.h"

#include <algorithm>
#include <memory>

#include "sim/hex_records.h"

std::vector<WireRun> WireView::runs(WireMark since) const {
    const auto& transcript = line_.transcript();
    // A mark beyond the end of the transcript gives an empty range instead of an iterator past the
    // end.
    std::vector<WireByte> crossed(transcript.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                           since.position, transcript.size())),
                                  transcript.end());
    // PC bytes are recorded when taken but carry the time they finish crossing, so recorded order
    // can differ from time order. The stable sort keeps bytes with equal times as recorded.
    std::stable_sort(
        crossed.begin(), crossed.end(),
        [](const WireByte& left, const WireByte& right) { return left.time_us < right.time_us; });
    std::vector<WireRun> result;
    std::int64_t last_us = 0;
    for (const WireByte& entry : crossed) {
        // A gap of exactly one byte time still continues the run: at 2083 us a byte, finishing
        // times 2083 and 4166 belong together, while 2083 and 4167 do not.
        if (result.empty() || result.back().direction != entry.direction ||
            entry.time_us - last_us > line_.byte_time_us()) {
            result.push_back({entry.time_us, entry.direction, {}});
        }
        result.back().bytes.push_back(static_cast<char>(entry.byte));
        last_us = entry.time_us;
    }
    return result;
}

std::string WireView::log(WireMark since) const {
    std::string text;
    for (const WireRun& run : runs(since)) {
        text += format_wire_run(run);
    }
    return text;
}

std::string WireView::sent_by_pc(WireMark since) const {
    return line_.sent_one_way(WireDirection::pc_to_programmer, since.position);
}

std::string WireView::sent_by_programmer(WireMark since) const {
    return line_.sent_one_way(WireDirection::programmer_to_pc, since.position);
}

namespace {

// What a condition has read so far; shared, because the script copies its conditions.
struct RecordCount {
    std::size_t position;
    RecordAssembler assembler;
    int records = 0;
};

struct TextSearch {
    std::size_t position;
    std::string seen;
};

} // namespace

std::function<bool()> WireView::records_sent(int count, WireMark since) const {
    auto progress = std::make_shared<RecordCount>(RecordCount{since.position, {}, 0});
    return [&line = line_, progress, count] {
        const auto& transcript = line.transcript();
        // Only PC bytes reach the assembler, so programmer bytes recorded in the middle of a
        // record do not break it up.
        for (; progress->position < transcript.size(); ++progress->position) {
            const WireByte& entry = transcript[progress->position];
            if (entry.direction == WireDirection::pc_to_programmer &&
                progress->assembler.feed(static_cast<char>(entry.byte)) ==
                    RecordAssembler::Step::record) {
                ++progress->records;
            }
        }
        return progress->records >= count;
    };
}

std::function<bool()> WireView::programmer_sent(std::string text, WireMark since) const {
    auto progress = std::make_shared<TextSearch>(TextSearch{since.position, {}});
    return [&line = line_, progress, text = std::move(text)] {
        const auto& transcript = line.transcript();
        for (; progress->position < transcript.size(); ++progress->position) {
            const WireByte& entry = transcript[progress->position];
            if (entry.direction == WireDirection::programmer_to_pc) {
                progress->seen.push_back(static_cast<char>(entry.byte));
            }
        }
        // On a match the text is kept untrimmed, so the condition goes on holding at later calls.
        if (progress->seen.find(text) != std::string::npos) {
            return true;
        }
        // Only the tail can still begin a match with what comes next.
        if (progress->seen.size() > text.size()) {
            // For a 10-character text, 14 bytes seen without a match lose their first 4.
            progress->seen.erase(0, progress->seen.size() - text.size());
        }
        return false;
    };
}
