#include "sim/control_commands.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string> words_of(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

std::string upper(std::string text) {
    for (char& character : text) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return text;
}

std::optional<int> parse_address(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (const char character : text) {
        const int digit = hex_digit_value(character);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

ControlParse failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

ControlParse parse_insert(const std::vector<std::string>& words) {
    if (words.size() < 2 || part_type_by_name(upper(words[1])) == nullptr) {
        return failure("insert: name one of ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00");
    }
    ControlCommand command;
    command.kind = ControlCommand::Kind::insert;
    command.device = upper(words[1]);
    for (std::size_t index = 2; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word == "blank") {
            command.image_path.clear();
        } else if (word == "image" && index + 1 < words.size()) {
            command.image_path = words[++index];
        } else if (word == "foreign") {
            command.foreign = true;
        } else if (word == "faulty") {
            command.faulty = true;
        } else {
            return failure("insert: unexpected \"" + word + "\"");
        }
    }
    return {command, {}};
}

ControlParse parse_words(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    ControlCommand command;
    if (verb == "insert") {
        return parse_insert(words);
    }
    if (verb == "secure" && words.size() == 2 && (words[1] == "1" || words[1] == "2")) {
        command.kind = ControlCommand::Kind::secure;
        command.security_bit = words[1][0] - '0';
        return {command, {}};
    }
    if (verb == "fail-verify-at" && words.size() == 2) {
        const auto address = parse_address(words[1]);
        if (!address) {
            return failure("fail-verify-at: the address is a hexadecimal number up to FFFF");
        }
        command.kind = ControlCommand::Kind::fail_verify_at;
        command.address = *address;
        return {command, {}};
    }
    if (verb == "silent" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        command.kind = ControlCommand::Kind::silent;
        command.silent = words[1] == "on";
        return {command, {}};
    }
    if (verb == "dump" && words.size() == 2) {
        command.kind = ControlCommand::Kind::dump;
        command.path = words[1];
        return {command, {}};
    }
    if ((verb == "reset" || verb == "quit") && words.size() == 1) {
        command.kind = verb == "reset" ? ControlCommand::Kind::reset : ControlCommand::Kind::quit;
        return {command, {}};
    }
    return failure("unknown control command: " + verb);
}

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

} // namespace

ControlParse parse_control_command(std::string_view line) {
    const auto words = words_of(line);
    if (words.empty() || words[0].starts_with("#")) {
        return {};
    }
    return parse_words(words);
}

bool load_image(SocketDevice& device, const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<std::pair<int, std::uint8_t>> bytes;
    if (!parse_hex_image(text.str(), bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    for (const auto& [address, value] : bytes) {
        if (device.program(address, value) != ProgramResult::done) {
            error = path + ": does not fit the part at address " + hex_byte(address >> 8) +
                    hex_byte(address & 0xFF);
            return false;
        }
    }
    return true;
}

ControlOutcome apply_control_command(ProgrammerModel& model, const ControlCommand& command,
                                     std::int64_t now_us) {
    ControlOutcome outcome;
    switch (command.kind) {
    case ControlCommand::Kind::insert: {
        SocketDevice device = SocketDevice::blank(*part_type_by_name(command.device));
        device.foreign = command.foreign;
        device.faulty = command.faulty;
        if (!command.image_path.empty() && !load_image(device, command.image_path, outcome.error)) {
            return outcome;
        }
        model.insert(std::move(device));
        break;
    }
    case ControlCommand::Kind::secure:
        (command.security_bit == 1 ? model.socket().security_bit_1
                                   : model.socket().security_bit_2) = true;
        break;
    case ControlCommand::Kind::fail_verify_at:
        model.socket().verify_fails_at = command.address;
        break;
    case ControlCommand::Kind::reset:
        model.power_on(now_us);
        break;
    case ControlCommand::Kind::silent:
        model.set_silent(command.silent, now_us);
        break;
    case ControlCommand::Kind::dump: {
        std::ofstream file(command.path, std::ios::binary | std::ios::trunc);
        file << dump_socket(model.socket());
        if (!file) {
            outcome.error = command.path + ": cannot be written";
        }
        break;
    }
    case ControlCommand::Kind::quit:
        outcome.quit = true;
        break;
    }
    return outcome;
}

std::string dump_socket(const SocketDevice& device) {
    std::string text = "device " + std::string(device.type->name) + "\n";
    text += "security-bit-1 " + std::string(yes_no(device.security_bit_1)) + "\n";
    text += "security-bit-2 " + std::string(yes_no(device.security_bit_2)) + "\n";
    text += "foreign " + std::string(yes_no(device.foreign)) + "\n";
    text += "faulty " + std::string(yes_no(device.faulty)) + "\n";
    text += "encryption";
    for (const std::uint8_t entry : device.encryption) {
        text += " " + hex_byte(entry);
    }
    text += "\nrom\n";
    text += format_hex_image(device.rom);
    return text;
}
