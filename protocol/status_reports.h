#pragma once

#include <string>
#include <string_view>

#include "core/controller.h"
#include "protocol/lamp_panel.h"

// The programmer's status: read it, classify its words into link_status and the fault
// flags, and show the result on the lamp panel or as a report.

/// The status read that ends every operation. Starts from no_response and a cleared
/// panel; takes a report the programmer sent by itself (after 100 ms, upper-cased) or asks
/// "LEDSTATUS" and reads its lines for 1100 ms; in gang mode asks "LEDSTATUS" once more.
/// Leaves link_status and the fault flags set and the panel cleared.
void read_led_status(Controller& ctl);

/// A report the programmer sent by itself, upper-cased (letters a to z only) and
/// classified: COMPLETE, FAIL or COMMS sets link_status (the first found), SECURED, RESET
/// and QUILLMARK set their flags, FAULTY sets chip_fault and makes it a failure. Returns
/// the upper-cased text.
std::string parse_report(ControllerState& state, std::string_view report);

/// One line of the answer to "LEDSTATUS" (case as written): a line of more than three
/// characters sets link_status by the first of its words that it holds; no word, no change.
void parse_status_line(Controller& ctl, std::string_view line);

/// One line received during a device read: its error words set operation_error and keep
/// the line in error_reply_text; "SECURED" and "FAULTY" also set their fault flags and
/// "NOT QUILLMARK" sets foreign_part. Every word applies independently.
void parse_transfer_line(Controller& ctl, std::string_view line);

/// After a failed operation (link_status fail): shows "SECURED  " or "CHIP FAULT" at
/// Place::failure_detail, or else asks " ADDRESS" and shows "$" and the four hexadecimal digits of
/// the failing address (the answer minus one; 0 for an answer of 0 or one that is not a hexadecimal
/// number, which also sets operation_error). True only when the programmer answered with a number
/// that names a location of the device's ROM.
bool report_failure_detail(Controller& ctl);

/// Redraws the panel for link_status and raises the matching report: the lamp of
/// comms_error, complete or fail; the no-response or PC-communication report; all lamps
/// for a second for ready; nothing more for working. A quiet alert silences the beep of
/// the lamps and of the no-response report, not that of the PC-communication report.
void show_status(Controller& ctl, Alert alert = Alert::sound);

/// " No Response from MORVEX " at Place::no_response_report and its hint at
/// Place::no_response_hint; ends a running auto sequence; beeps unless the alert is quiet.
void show_no_response(Controller& ctl, Alert alert = Alert::sound);

/// The no-response report blanked in light grey on black, once the programmer answers
/// again or the user has pressed a key; the hint is left to whoever redraws the prompt rows.
void erase_no_response(Controller& ctl);

/// " PC Comms Error. " at Place::pc_comms_report, always with the alert beep. Leaves the
/// text colour white on black.
void show_pc_comms_error(Controller& ctl);

/// The PC communication report blanked in the current colours.
void erase_pc_comms_error(Controller& ctl);
