/*
 * Holds the help window's wording as one constant table and turns a topic into the lines to write.
 * help_text takes the topic's number as the index into help_topics, copies the entry's lines into
 * a vector, drops the blank ones at the end and, in encryption mode, may exchange the last one. An
 * entry is found by its position alone, and the numbers behind the entries are only notes: the
 * empty entries 17 and 18 have to keep their places so that topic 19 stays at index 19. The table
 * is only read, so calls share no changing state.
 */
#include "help/help_texts.h"

// Letter for letter and space for space as the screens have always shown them, leading
// spaces included; no line is longer than the text area except topic 12's encryption
// line, which wraps onto the next row.
const std::array<TopicText, help_topic_count + 1> help_topics = {{
    {{}}, // 0
    {{"", "Press the <space bar> until the desired", "       communication port is highlighted.",
      "", "Press <Return> to choose port."}}, // 1
    {{"", "Press the <space bar> until the device", "      you wish to program is highlighted.", "",
      "Highlight is also indicated with double", "      outline and pin 1 marked.", "",
      "Press <Return> to choose device."}}, // 2
    {{"     List of Hex files in this directory -", "", "Type Name of hex file to load.",
      "Extension of \".HEX\" is assumed.", "Path may be specified.", "",
      "Press <return> on blank line for no file"}}, // 3
    {{"", "Type <Alt - Fx> for specific help.", "", "eg. Holding down <Alt> and pressing <F5>",
      "        will describe the Auto function.", "", "LEDs show result of last operation."}}, // 4
    {{"BLANK", "", "Checks every location of device for \"FF\" hex.", "", "", "", "",
      "Address is shown if operation FAILS."}}, // 5
    {{"PROGRAM", "", "Device is programmed with current buffer", "   contents.", "",
      "Operation can be halted with \"ESC\".", "", "Address is shown if operation FAILS."}}, // 6
    {{"VERIFY", "", "Device is verified against current buffer", "   contents.", "",
      "Operation can be halted with \"ESC\".", "", "Address is shown if operation FAILS."}}, // 7
    {{"SECURITY", "", "Invokes Security Menu", "", "", "Allows for programming of the security",
      "       options available on the chip."}}, // 8
    {{"AUTO", "", "Automatically does programming sequence.", "",
      "Blank checks, Programs and Verifies device", "and if selected, will also Secure device.", "",
      "Sequence halts on any Error."}}, // 9
    {{"READ FILE", "", "Read a new Hex file into buffer.", "", "Buffer is cleared first.", "",
      "Press <return> on blank line for no file"}}, // 10
    {{"READ ROM", "", "Reads ROM contents of device in socket.", "", "",
      "Buffer is cleared first."}}, // 11
    {{"BUFFER", "", "Displays contents of buffer in Hex & ASCII", "",
      "\"FF\" locations shown as \"..\" and non", "         printable ASCII is shown as \".\"",
      "Access to Save File & Flush Buffer commands."},
     "Includes Save, Flush & Encrypt buffer commands."}, // 12
    {{"Save to File", "", "Saves buffer in Intel Hex format.", "",
      "Allows user to specify File Name."}}, // 13
    {{"Flush Buffer", "", "Returns all locations of buffer to \"FF\".", "",
      "Buffer contents are not saved."}},           // 14
    {{"QUIT", "", "", "Returns you to Main Menu"}}, // 15
    {{"SET UP", "", "Invokes Setup Menu", "", "For changing Comm. Port or Device type.", "",
      "Access to the Configuration Menu"}}, // 16
    {{}},                                   // 17
    {{}},                                   // 18
    {{"CONFIGURATION", "", "Allows setting of startup parameters.", "",
      "Allows setting of Exit Comm settings.", "", "Allows setting of Verification method."}}, // 19
    {{"QUIT", "", "Terminate program and return to DOS.", "",
      "Alternative keys - \"F10\", \"ESC\", \"Q\", \"X\"", "",
      "Answering \"No\" at prompt will re-initialise", "        MORVEX programmer."}}, // 20
    {{"Type <Alt - x> for specific help.", "", "eg. Holding down <Alt> and pressing <5>",
      "        will describe the Verify setup.", "", "",
      "Press appropriate key for function."}}, // 21
    {{"Select Comm Port", "", "Selects Comm Port that MORVEX is always", "        connected to.",
      "", "Pressing the \"A\" key toggles between", "        Com 1, Com 2, Select at Start"}}, // 22
    {{"Select Device", "", "Sets MORVEX to this device at Startup.", "",
      "Pressing the \"B\" key toggles between", "        each Device & Select at Start"}}, // 23
    {{"Select Hex File", "", "Program will load this File on Startup.", "",
      "Useful for limited production runs using", "        the same file each time.", "",
      "Press the \"C\" key to enter a file name."}}, // 24
    {{"Exit Params", "Program will reset the parameters of the",
      "        Comm Port to these settings.", "", "Default is 4800,8,N,1.", "",
      "Pressing the \"D\" key toggles through the", "        available settings."}}, // 25
    {{"Verify", "", "Choose between sending all locations to", "        MORVEX to verify the ROM",
      "or", "        Only defined (Non \"FF\") locations.", "",
      "Press the \"E\" key to choose."}}, // 26
    {{"Prompt on Exit", "", "Do you wish to be given the choice of",
      "        returning to the program after", "        pressing the \"F10\" key to Quit",
      "        to DOS.", "", "Press the \"F\" key to choose."}}, // 27
    {{"The information entered, is saved to the", "        file \"MORVEX2.CFG\".", "",
      "File can be deleted, or \"/C\" specified on", "        the command line, to return to",
      "        default settings.", "", "Press the \"S\" key to save the file."}}, // 28
    {{"", "Check that the MORVEX is plugged in and", "        powered.", "",
      "Check that comms is connected and clear."}}, // 29
    {{"Security", "", "The menu displays the security options",
      "   available for the current device.", "", "",
      "These vary from one device to another."}}, // 30
    {{"", "The MORVEX will program the Security bit", "        of each device if all previous",
      "        tasks were successful."}}, // 31
    {{"", "", "Programmer is ready to program the next", "           device.", "",
      "Place next device in socket."}}, // 32
    {{"", "The contents of the buffer can not", "        guaranteed to be complete.", "",
      "Buffer can be cleared to all \"FF\" to", "        avoid errors."}}, // 33
    {{"Reading contents of ROM to buffer.", "", "Press ESCape to halt.", "",
      "Any other key to continue.", "", "", "NB. Transfer is presently paused."}}, // 34
    {{"", "", "Type Name of Hex file to load.", "", "Path may be specified", "", "",
      "Press <return> on blank line for no file."}}, // 35
    {{"", "Type <Alt - Fx> for specific help.", "", "eg. Holding down <Alt> and pressing <F2>",
      "        will describe the Flush function.", "",
      "Move around buffer with cursor keys."}}, // 36
    {{"", "Type <Alt - Fx> for specific help.", "", "eg. Holding down <Alt> and pressing <F3>",
      "        will describe Configuration."}},              // 37
    {{"", "", "Allows user to change current comm port."}},  // 38
    {{"", "", "Allows user to change the selected device"}}, // 39
    {{"Security", "", "Programs security bit #2.", "", "This security bit prevents any data being",
      " read from the device. All data locations", " appear as $FF."}}, // 40
    {{"Reading contents of ROM to buffer.", "Press ESCape to halt or any other",
      "       key to continue.", "", "Data is being (De)Encrypted during", "       the transfer",
      "", "NB. Transfer is presently paused."}}, // 41
    {{"", "The contents of the buffer can not", "        guaranteed to be complete.", "",
      "Buffer can be cleared to all \"FF\" to", "        avoid errors.", "",
      "Encryption Buffer is also cleared."}}, // 42
    {{"PROGRAM", "", "Device is programmed with current", "        buffer contents.", "",
      "Operation can be halted with \"ESC\".", "", "Encryption Array is also programmed."}}, // 43
    {{"VERIFY", "", "Device is verified against current", "        buffer contents.",
      "Operation can be halted with \"ESC\".", "", "Buffer contents are (De)Encrypted",
      "during transfer."}}, // 44
    {{"Secure Encrypt", "", "Programs Security bit #1", "", "This prevents any further programming",
      "  of either code or encryption ROM.", "  Prevents overprogramming to yield",
      "  encryption data"}}, // 45
    {{"Verify Bit #1", "", "Verifies Security bit #1", "",
      "Bit #1 prevents any further programming", "     of either code or encryption ROM.",
      "Prevents overprogramming to yield", "     encryption data"}}, // 46
    {{"Program Encryption Array", "", "The encryption array of the device",
      "is programmed with the contents of", "the encryption buffer."}}, // 47
    {{"Verify Security #2", "", "Verifies that security bit #2 was", "successfully programmed.", "",
      "This security bit prevents any data", "from being read from the device. All",
      "data locations appear as $FF."}}, // 48
    {{"Read file to buffer", "", "Reads the selected file to the", "appropriate buffer. The buffer",
      "is first cleared to $FF", "", "The file must conform to the format",
      "described in the manual."}}, // 49
    {{"Read Encryption file", "", "Fill the encryption buffer with", "data from a '.ENC' file", "",
      "Data in the ROM buffer is unaffected", "", "See manual for file format."}}, // 50
    {{"ENCRYPTION", "", "Enable the additional commands to", "support the encryption facilities",
      "of the selected microcontroller.", "", "Menu options with changed functionality",
      "are shown with red key names."}}, // 51
    {{"Encrypt Buffer", "", "The contents of the ROM buffer are",
      "encoded using the data currently in", "the encryption buffer.", "",
      "No record of the encryption state of", "the buffer is maintained."}}, // 52
    {{"PROGRAM", "", "Device is programmed with current", "        buffer contents.", "",
      "If the operation is successfull, the", "encryption array is programmed with",
      "no further intervention from the user."}}, // 53
    {{"VERIFY", "", "Device is verified against current", "buffer contents via the encryption",
      "buffer.", "", "If the encryption array of the device",
      "is programmed, the operation will pass."}}, // 54
    {{"AUTO", "", "Automates the programming sequence.", "",
      "Blank checks, Programs and Verifies device", "and if selected, will also Secure device.",
      "The encryption array will be programmed."}},                                       // 55
    {{"READ FILE", "", "Read a new file into either the", "code or encryption buffer."}}, // 56
    {{"READ ROM", "", "Reads ROM contents of device in socket.", "",
      "Data is read through the encryption", "buffer. ie. an encrypted part will",
      "yield the true ROM contents."}}, // 57
    {{"", "The MORVEX will Secure the Encryption", "        array by programming Security",
      "        Bit #1 of each device if all", "        previous tasks were successful."}}, // 58
}};

// The vector is the caller's own, but its elements are views of the string literals in the table;
// those last as long as the program, so the views stay valid after the call. The flag does not
// exchange a topic for its encryption twin: HelpTopic::program gives entry 6 with the flag on or
// off, and a caller that wants entry 53 has to pass program_in_encryption_mode.
std::vector<std::string_view> help_text(HelpTopic topic, bool encryption_enabled) {
    // The enum is stored in an unsigned byte, so the number lies between 0 and 255. As an int it
    // can be compared with help_topic_count without mixing signed and unsigned values.
    const int number = topic_number(topic);
    // A HelpTopic can hold a number without an enumerator, since a cast from an integer may
    // produce one, and the operator[] of std::array promises no range check. The table has
    // help_topic_count + 1 = 59 entries, indexes 0 to 58, so 58 passes and 59 must stop here,
    // before the lookup. Numbers 17 and 18 pass and come out empty through the trimming below.
    if (number < 1 || number > help_topic_count) {
        // A number out of range gives the same empty vector as topics 17 and 18, so one test by
        // the caller covers both; it is needed before front() or back() is used on the result.
        return {};
    }
    const TopicText& entry = help_topics[static_cast<std::size_t>(number)];
    // All nine rows are copied, used or not, because an initialiser with fewer lines leaves the
    // rest as empty views: topic 15 arrives as four written entries and five empty ones. The
    // array's length is fixed, so the surplus can only be removed from a vector.
    std::vector<std::string_view> lines(entry.lines.begin(), entry.lines.end());
    // Trimming stops at the first line from the end that has text, so blank lines at the top or in
    // between keep the page's spacing. Topic 1 starts with nine entries, loses the last four and
    // keeps five, among them the blank first and fourth. For topic 17 every entry goes, and
    // testing lines.empty() first keeps back() from being called on an empty vector, which is
    // undefined.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    // This has to follow the trimming. Topic 12 has seven written lines, so back() is now index 6,
    // the Save File line; before the trimming it was the empty row at index 8, and the new text
    // would have stood below the old line instead of replacing it. encryption_last_line is empty
    // by default, so an entry that leaves it out keeps its last line in either mode.
    if (encryption_enabled && !entry.encryption_last_line.empty() && !lines.empty()) {
        // One entry replaces one, so topic 12 has seven entries in both modes. The new text is 47
        // characters long against the 45 of help_columns, so code that writes the lines cannot
        // count one entry as one row here.
        lines.back() = entry.encryption_last_line;
    }
    // At most help_rows entries, and the last one, if there is one, has text. The first may still
    // be blank, as in topic 4.
    return lines;
}
